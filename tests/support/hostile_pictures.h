// Pictures that attack a decoder, made small in memory: headers that claim
// a huge picture, a progressive JPEG of thousands of scans. For tests and
// benchmarks of the picture intake.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::testing {

// The JPEG with the sizes in its frame header (a baseline SOF0) replaced: a
// few hundred bytes that claim any picture.
std::string jpegClaiming(std::string jpeg, int width, int height);

// The PNG with the sizes in its IHDR chunk replaced (and its CRC redone).
std::string pngClaiming(std::string png, std::uint32_t width, std::uint32_t height);

// A progressive grey JPEG of width x height made of `scans` copies of one DC
// scan with a single byte of data: ten bytes per scan, and every scan makes
// the decoder pass over each block of the picture.
std::string scanBomb(int width, int height, int scans);

}  // namespace velmora::testing
