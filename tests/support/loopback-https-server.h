// SPDX-License-Identifier: GPL-3.0-or-later
// Starts loopback-https-server.py for one test: a real HTTPS server on 127.0.0.1 with a test CA
// made on the spot, a certificate for the update service's host name, a fixed list of replies and a
// log of the request heads it received. The server stops by itself; the destructor waits for it.
#pragma once

#include "tests/support/temporary-folder.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace VandrelKX::testing {

class LoopbackHttpsServer {
public:
    struct Options {
        std::string repliesJson;
        std::string host;
        bool untrusted = false;
    };

    explicit LoopbackHttpsServer(const Options& options) {
        writeBytes(folder.path() / "replies.json", options.repliesJson);
        std::vector<std::string> arguments = {VKX_TEST_PYTHON, VKX_TEST_SERVER_SCRIPT,
                                              "--openssl",     VKX_TEST_OPENSSL,
                                              "--folder",      folder.string(),
                                              "--host",        options.host,
                                              "--replies",     (folder.path() / "replies.json").string()};
        if (options.untrusted) arguments.push_back("--untrusted");
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        int output[2];
        if (pipe(output) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        readPort(output[0]);
        close(output[0]);
    }

    ~LoopbackHttpsServer() {
        if (pid <= 0) return;
        // The server ends on its own once its replies are used up or its deadline (30 s) passed.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    std::uint16_t port() const { return listeningPort; }
    std::string caFile() const { return (folder.path() / "trusted-ca.pem").string(); }

    // The request heads received so far, each without its closing blank line.
    std::vector<std::string> requestHeads() const {
        const std::string log = readBytes(folder.path() / "requests.log");
        std::vector<std::string> heads;
        std::size_t start = 0;
        for (std::size_t end; (end = log.find("\r\n\r\n", start)) != std::string::npos; start = end + 4)
            heads.push_back(log.substr(start, end - start));
        return heads;
    }

private:
    void readPort(int fd) {
        std::string line;
        pollfd wait{fd, POLLIN, 0};
        // Making the certificates takes a moment; a minute means something is broken.
        while (line.find('\n') == std::string::npos && poll(&wait, 1, 60000) > 0) {
            char buffer[64];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        if (line.starts_with("port ")) listeningPort = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
    }

    TemporaryFolder folder;
    pid_t pid = -1;
    std::uint16_t listeningPort = 0;
};

}  // namespace VandrelKX::testing
