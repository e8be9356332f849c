/*
 * Opens audio from a file or a read callback, decodes its best audio stream and hands it on as
 * mono blocks of one format and rate. openFile and openStream give an InputPtr, which
 * DecodedAudioReader::open takes over together with a new decoder. From there readAll drives the
 * work: each packet goes to the decoder, drainDecoder collects the frames, and convert resamples
 * them for the sink. A false from the sink travels back up the same path and ends the reading
 * without an error.
 */
#include "audio/transcoding_ffmpeg.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace velmora::audio::ffmpeg {

using platform::Error;
using platform::Result;
using platform::Status;

namespace {
// Size of the buffer libavformat reads a custom stream through.
constexpr int kStreamBufferSize = 16 * 1024;
}  // namespace

// For AVERROR_INVALIDDATA and "Could not open a.ogg" the text is "Could not open a.ogg: Invalid
// data found when processing input".
Error error(std::string_view what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return Error{code, "FFmpeg", std::string(what) + ": " + text};
}

void InputDeleter::operator()(AVFormatContext* input) const {
  // avformat_close_input frees the context but not a custom pb, so the pointer is saved first. The
  // buffer is freed through io because libavformat may have replaced the one first allocated, and
  // avio_context_free does not free it.
  AVIOContext* io = customIo ? input->pb : nullptr;
  avformat_close_input(&input);
  if (io != nullptr) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
}

Result<InputPtr> openFile(const std::filesystem::path& path) {
  AVFormatContext* raw = nullptr;
  if (int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); rc < 0) {
    return error("Could not open " + path.filename().string(), rc);
  }
  // Ownership starts only after success, since avformat_open_input frees the context itself when
  // it fails.
  InputPtr input(raw, InputDeleter{false});
  if (int rc = avformat_find_stream_info(input.get(), nullptr); rc < 0) {
    return error("Could not read " + path.filename().string(), rc);
  }
  return input;
}

Result<InputPtr> openStream(void* opaque, int (*read)(void*, std::uint8_t*, int), std::string_view demuxer,
                            AVDictionary** options) {
  const AVInputFormat* format = nullptr;
  if (!demuxer.empty()) {
    format = av_find_input_format(std::string(demuxer).c_str());
    if (format == nullptr) return Error::own("Unknown input format: " + std::string(demuxer));
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kStreamBufferSize));
  // No seek callback is given, so libavformat can only read this input forwards.
  AVIOContext* io =
      buffer == nullptr ? nullptr : avio_alloc_context(buffer, kStreamBufferSize, 0, opaque, read, nullptr, nullptr);
  AVFormatContext* raw = io == nullptr ? nullptr : avformat_alloc_context();
  if (raw == nullptr) {
    if (io != nullptr) avio_context_free(&io);
    // Each step above is skipped when the one before it failed, so buffer may be null, which
    // av_free accepts. Nothing has been read yet, so it is still the buffer io was made with.
    av_free(buffer);
    return error("Could not set up the input", AVERROR(ENOMEM));
  }
  raw->pb = io;
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure avformat_open_input frees the context but leaves our I/O.
  if (int rc = avformat_open_input(&raw, nullptr, format, options); rc < 0) {
    av_freep(&io->buffer);
    avio_context_free(&io);
    return error("Unreadable audio input", rc);
  }
  InputPtr input(raw, InputDeleter{true});
  // Reads ahead through the callback to learn the codec parameters; av_read_frame later returns
  // the packets buffered here, so no audio is lost.
  if (int rc = avformat_find_stream_info(input.get(), nullptr); rc < 0) {
    return error("Unreadable audio input", rc);
  }
  return input;
}

Result<DecodedAudioReader> DecodedAudioReader::open(InputPtr input, SampleTarget target) {
  const AVCodec* codec = nullptr;
  int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  // A stream without a decoder also gives a negative index, so codec is set once this check is
  // passed.
  if (index < 0) return error("No audio in the input", index);
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  FramePtr frame(av_frame_alloc());
  if (!decoder || !frame) return error("Could not set up decoding", AVERROR(ENOMEM));
  if (int rc = avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar); rc < 0) {
    return error("Could not set up decoding", rc);
  }
  if (int rc = avcodec_open2(decoder.get(), codec, nullptr); rc < 0) return error("Could not open the decoder", rc);

  DecodedAudioReader reader;
  reader.input_ = std::move(input);
  reader.decoder_ = std::move(decoder);
  reader.frame_ = std::move(frame);
  reader.streamIndex_ = index;
  reader.target_ = target;
  return reader;
}

Status DecodedAudioReader::readAll(const Sink& sink) {
  PacketPtr packet(av_packet_alloc());
  if (!packet) return error("Could not set up decoding", AVERROR(ENOMEM));
  for (;;) {
    int rc = av_read_frame(input_.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) return error("Could not read the audio", rc);
    if (packet->stream_index != streamIndex_) {
      av_packet_unref(packet.get());
      continue;
    }
    rc = avcodec_send_packet(decoder_.get(), packet.get());
    av_packet_unref(packet.get());
    // A damaged packet is skipped, as players do; the rest still decodes.
    if (rc < 0 && rc != AVERROR_INVALIDDATA) return error("Could not decode the audio", rc);
    // Taking out every ready frame after each packet keeps the next avcodec_send_packet from being
    // refused with EAGAIN.
    auto more = drainDecoder(sink);
    if (!more.ok()) return more.error();
    if (!more.value()) return platform::okStatus();
  }
  // A null packet makes the decoder give up the frames it holds back.
  avcodec_send_packet(decoder_.get(), nullptr);
  auto more = drainDecoder(sink);
  if (!more.ok()) return more.error();
  // Without a single decoded frame no resampler was made, and there is nothing to drain.
  if (more.value() && resampler_) {
    auto rest = convert(nullptr, sink);
    if (!rest.ok()) return rest.error();
  }
  return platform::okStatus();
}

Result<bool> DecodedAudioReader::drainDecoder(const Sink& sink) {
  for (;;) {
    int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc == AVERROR_INVALIDDATA) continue;
    if (rc < 0) return error("Could not decode the audio", rc);
    auto more = convert(frame_.get(), sink);
    av_frame_unref(frame_.get());
    if (!more.ok() || !more.value()) return more;
  }
}

Status DecodedAudioReader::ensureResampler(const AVFrame& frame) {
  auto format = static_cast<AVSampleFormat>(frame.format);
  // A stream may change its rate, channel count or sample format midway, so each frame is compared
  // with the one the resampler was built for.
  if (resampler_ && resamplerChannels_ == frame.ch_layout.nb_channels && resamplerRate_ == frame.sample_rate &&
      resamplerFormat_ == format) {
    return platform::okStatus();
  }
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  AVChannelLayout inLayout{};
  // Some inputs give only a channel count. The default layout for it, stereo for two, tells the
  // resampler how to mix down to mono.
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&inLayout, frame.ch_layout.nb_channels);
  } else if (int rc = av_channel_layout_copy(&inLayout, &frame.ch_layout); rc < 0) {
    return error("Could not set up resampling", rc);
  }
  SwrContext* raw = nullptr;
  int rc = swr_alloc_set_opts2(&raw, &mono, target_.format, target_.sampleRate, &inLayout, format, frame.sample_rate,
                               0, nullptr);
  // The resampler has its own copy of the layout by now.
  av_channel_layout_uninit(&inLayout);
  ResamplerPtr resampler(raw);
  if (rc >= 0) rc = swr_init(resampler.get());
  if (rc < 0) return error("Could not set up resampling", rc);
  resampler_ = std::move(resampler);
  resamplerChannels_ = frame.ch_layout.nb_channels;
  resamplerRate_ = frame.sample_rate;
  resamplerFormat_ = format;
  return platform::okStatus();
}

Result<bool> DecodedAudioReader::convert(const AVFrame* frame, const Sink& sink) {
  if (frame != nullptr) {
    if (auto ready = ensureResampler(*frame); !ready.ok()) return ready.error();
  }
  int capacity = swr_get_out_samples(resampler_.get(), frame != nullptr ? frame->nb_samples : 0);
  if (capacity <= 0) return true;
  // One mono plane needs capacity times the sample size: 1000 float samples take 4000 bytes. The
  // next call overwrites the buffer, so the sink must use the block before it returns.
  converted_.resize(static_cast<std::size_t>(capacity) * av_get_bytes_per_sample(target_.format));
  std::uint8_t* out = converted_.data();
  int count = swr_convert(resampler_.get(), &out, capacity,
                          frame != nullptr ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                          frame != nullptr ? frame->nb_samples : 0);
  if (count < 0) return error("Could not resample the audio", count);
  // The resampler can keep a short input to itself; the sink gets no empty block, and reading goes
  // on.
  if (count == 0) return true;
  return sink(converted_.data(), count);
}

}  // namespace velmora::audio::ffmpeg
