// The FFmpeg plumbing shared by the recording transcoder and the recogniser's
// decoder: owning handles for FFmpeg objects, error texts, and a reader that
// demuxes the best audio stream of an input, decodes it and hands the samples
// on converted to one fixed mono format and rate.
//
// Internal to src/audio. Thread-safety: every object here belongs to the one
// thread that uses it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::audio::ffmpeg {

// "what: FFmpeg's text for code".
platform::Error error(std::string_view what, int code);

struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ResamplerDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
// Closes an opened input; a custom I/O context it carries is freed too.
struct InputDeleter {
  bool customIo = false;
  void operator()(AVFormatContext* input) const;
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;

// Opens a file (any container libavformat knows) for reading.
platform::Result<InputPtr> openFile(const std::filesystem::path& path);

// Reads through `read` (libavformat's read-packet signature; return
// AVERROR_EOF at the end). `demuxer` names a fixed input format ("s16le")
// with its `options` ("sample_rate=48000" ...), or is empty to probe the
// container. `opaque` is passed to `read` and must outlive the input.
platform::Result<InputPtr> openStream(void* opaque, int (*read)(void*, std::uint8_t*, int),
                                      std::string_view demuxer, AVDictionary** options);

// The samples a DecodedAudioReader hands on: mono, `sampleRate` Hz, in
// `format` (planar float or packed s16: either way one plane).
struct SampleTarget {
  int sampleRate = 0;
  AVSampleFormat format = AV_SAMPLE_FMT_NONE;
};

class DecodedAudioReader {
 public:
  // Called with one block of converted samples; return false to stop reading.
  using Sink = std::function<bool(const std::uint8_t* samples, int count)>;

  // Picks the best audio stream of `input` and opens its decoder.
  static platform::Result<DecodedAudioReader> open(InputPtr input, SampleTarget target);

  // Decodes until the input ends (flushing decoder and resampler) or the sink
  // says stop. Packets of other streams are skipped.
  platform::Status readAll(const Sink& sink);

 private:
  DecodedAudioReader() = default;
  // Converts `frame` (nullptr drains the resampler) and hands it to `sink`;
  // false when the sink asked to stop.
  platform::Result<bool> convert(const AVFrame* frame, const Sink& sink);
  platform::Status ensureResampler(const AVFrame& frame);
  // Receives every frame the decoder has ready; false when the sink stopped.
  platform::Result<bool> drainDecoder(const Sink& sink);

  InputPtr input_;
  CodecContextPtr decoder_;
  ResamplerPtr resampler_;
  FramePtr frame_;
  int streamIndex_ = -1;
  SampleTarget target_;
  // The input the resampler was made for.
  int resamplerChannels_ = 0;
  int resamplerRate_ = 0;
  AVSampleFormat resamplerFormat_ = AV_SAMPLE_FMT_NONE;
  std::vector<std::uint8_t> converted_;
};

}  // namespace velmora::audio::ffmpeg
