// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed delays of the stages that add latency, as functions of settings alone, so the processor
// can report its latency before any stage is prepared and the stages size their buffers from the
// same numbers. Pure; any thread.
#pragma once

namespace VandrelKX {

// The Character stage counts as this many samples in either routing, whatever its mode and drive.
inline constexpr int kCharacterLatencySamples = 4;

// "Fast", "Normal", "Fine", "Max".
inline constexpr int kSpectralQualityCount = 4;

// FFT size (and latency) of the Spectral mode: 512, 1024, 2048 or 4096 by quality (clamped to 0..3),
// doubled from 64 kHz and quadrupled from 128 kHz.
int spectralFftSize(int quality, double sampleRate) noexcept;

// The largest of them at a rate, the one the Spectral buffers are sized for.
int spectralMaxFftSize(double sampleRate) noexcept;

// The linear-phase crossovers' FIR length L (4096, scaled with the rate like the FFT sizes) and the
// partition size P of their convolution (512, scaled likewise).
int linearPhaseFirLength(double sampleRate) noexcept;
int linearPhasePartitionSize(double sampleRate) noexcept;

// Delay of the linear-phase crossovers: one partition plus the centre tap L/2 - 1 of the symmetric
// filters; 2559 samples, 5119 from 64 kHz, 10239 from 128 kHz.
int linearPhaseLatency(double sampleRate) noexcept;

}  // namespace VandrelKX
