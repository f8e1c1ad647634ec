#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Disassembles 64-bit Windows binaries and fails on any aligned 32- or 64-byte vector move whose
# memory operand is addressed from the stack or frame pointer. Windows keeps the stack 16-byte
# aligned only, so such a move faults whenever its slot lands off a 32-byte boundary. The tree's
# own code is assembled with every aligned move turned unaligned (CMakeLists.txt); this holds the
# built binaries to it, the libraries linked into them included.
#   check-aligned-stack-moves.py <objdump> <binary>...
import re
import subprocess
import sys

ALIGNED_MOVE = re.compile(r'\s(v?movap[sd]|vmovdqa(32|64)?|v?movnt(p[sd]|dqa?))\s')
WIDE_REGISTER = re.compile(r'%[yz]mm\d+')
STACK_OPERAND = re.compile(r'\(%r[sb]p[,)]')


def offending_lines(disassembly):
    function = '?'
    for line in disassembly.splitlines():
        label = re.match(r'^[0-9a-f]+ <(.*)>:$', line)
        if label:
            function = label.group(1)
        elif ALIGNED_MOVE.search(line) and WIDE_REGISTER.search(line) and STACK_OPERAND.search(line):
            yield function, line.strip()


def main(argv):
    if len(argv) < 3:
        print('usage: check-aligned-stack-moves.py <objdump> <binary>...', file=sys.stderr)
        return 2
    objdump, binaries = argv[1], argv[2:]
    failed = False
    for binary in binaries:
        disassembly = subprocess.run([objdump, '-d', '--no-show-raw-insn', '-C', binary], check=True,
                                     capture_output=True, text=True).stdout
        if 'ymm' not in disassembly and 'zmm' not in disassembly:
            # A binary without wide vectors proves nothing; the module has them.
            print(f'{binary}: no 256- or 512-bit instructions at all', file=sys.stderr)
            failed = True
            continue
        found = list(offending_lines(disassembly))
        for function, line in found[:20]:
            print(f'{binary}: {function}: {line}')
        if found:
            print(f'{binary}: {len(found)} aligned wide moves to or from stack slots', file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
