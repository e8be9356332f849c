/*
 * Turns queued chunks of input bytes into an AAC file on a background thread, and can pass the
 * same audio to a listener. Callers append chunks to a Job's queue; libavformat pulls them out
 * through Job::read, and Job::transcode pushes each decoded block into AacFileWriter and then into
 * ListenerFeed. One mutex and one condition variable serve both directions: the reader waits for
 * bytes, writers wait for room. The owner ends the job with finish(), which lets the queue run
 * dry, or with the destructor, which cuts it short and deletes the file.
 */
#include "audio/transcoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/transcoding_ffmpeg.h"

namespace velmora::audio {

using platform::Error;
using platform::Result;
using platform::Status;

namespace {

// avformat_free_context leaves pb alone, so a file that is still open is closed here. After a
// successful AacFileWriter::close pb is null, and the file is not closed twice.
struct OutputDeleter {
  void operator()(AVFormatContext* output) const {
    if (output->pb != nullptr) avio_closep(&output->pb);
    avformat_free_context(output);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

// Encodes mono planar-float samples to AAC and muxes them into an M4A file.
class AacFileWriter {
 public:
  static Result<AacFileWriter> open(const std::filesystem::path& path) {
    AacFileWriter writer;
    if (auto opened = writer.openOutput(path); !opened.ok()) return opened.error();
    return writer;
  }

  Status write(const float* samples, int count) {
    auto* data = const_cast<float*>(samples);
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(&data), count) < count) {
      return ffmpeg::error("Could not buffer the audio", AVERROR(ENOMEM));
    }
    // The encoder takes frames of exactly frame_size samples, so blocks of other lengths collect
    // in the FIFO. With a frame_size of 1024, 900 samples waiting and 1500 new ones make 2400: two
    // frames go out and 352 samples stay for the next call.
    while (av_audio_fifo_size(fifo_.get()) >= encoder_->frame_size) {
      if (auto sent = encodeFromFifo(encoder_->frame_size); !sent.ok()) return sent;
    }
    return platform::okStatus();
  }

  // Encodes what is left, flushes the encoder and completes the file.
  Status close() {
    // A frame shorter than frame_size is allowed only as the last one, so this comes after all
    // write() calls and just before the flush.
    if (int rest = av_audio_fifo_size(fifo_.get()); rest > 0) {
      if (auto sent = encodeFromFifo(rest); !sent.ok()) return sent;
    }
    if (auto flushed = sendFrame(nullptr); !flushed.ok()) return flushed;
    if (int rc = av_write_trailer(output_.get()); rc < 0) return ffmpeg::error("Could not complete the recording", rc);
    if (int rc = avio_closep(&output_->pb); rc < 0) return ffmpeg::error("Could not complete the recording", rc);
    return platform::okStatus();
  }

 private:
  Status openOutput(const std::filesystem::path& path) {
    AVFormatContext* raw = nullptr;
    if (int rc = avformat_alloc_output_context2(&raw, nullptr, "ipod", path.c_str()); rc < 0) {
      return ffmpeg::error("Could not create the recording", rc);
    }
    output_.reset(raw);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) return Error::own("No AAC encoder available");
    encoder_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!encoder_ || !frame_ || !packet_) return ffmpeg::error("Could not create the recording", AVERROR(ENOMEM));
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = kRecordingSampleRate;
    encoder_->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    encoder_->bit_rate = kRecordingBitRate;
    encoder_->cutoff = kRecordingBandwidthHz;
    encoder_->time_base = AVRational{1, kRecordingSampleRate};
    // MPEG-4 keeps the codec's setup data in the file header. The flag must be set before
    // avcodec_open2, which produces that data; avcodec_parameters_from_context then copies it to
    // the stream.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int rc = avcodec_open2(encoder_.get(), codec, nullptr); rc < 0) {
      return ffmpeg::error("Could not open the AAC encoder", rc);
    }
    AVStream* stream = avformat_new_stream(output_.get(), nullptr);
    if (stream == nullptr) return ffmpeg::error("Could not create the recording", AVERROR(ENOMEM));
    stream->time_base = encoder_->time_base;
    if (int rc = avcodec_parameters_from_context(stream->codecpar, encoder_.get()); rc < 0) {
      return ffmpeg::error("Could not create the recording", rc);
    }
    // frame_size is known only once the encoder is open. Four frames is just a starting size, as
    // the FIFO grows when needed.
    fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kRecordingChannels, encoder_->frame_size * 4));
    if (!fifo_) return ffmpeg::error("Could not create the recording", AVERROR(ENOMEM));
    if (int rc = avio_open(&output_->pb, path.c_str(), AVIO_FLAG_WRITE); rc < 0) {
      return ffmpeg::error("Could not create " + path.filename().string(), rc);
    }
    if (int rc = avformat_write_header(output_.get(), nullptr); rc < 0) {
      return ffmpeg::error("Could not write the recording", rc);
    }
    return platform::okStatus();
  }

  Status encodeFromFifo(int count) {
    // The encoder may still hold a reference to the last frame's samples, so each frame gets a new
    // buffer. Unref also clears the fields, and av_frame_get_buffer needs size, format and layout
    // set again to compute the allocation.
    av_frame_unref(frame_.get());
    frame_->nb_samples = count;
    frame_->format = encoder_->sample_fmt;
    frame_->sample_rate = encoder_->sample_rate;
    if (int rc = av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout); rc < 0) {
      return ffmpeg::error("Could not encode the audio", rc);
    }
    if (int rc = av_frame_get_buffer(frame_.get(), 0); rc < 0) return ffmpeg::error("Could not encode the audio", rc);
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), count) < count) {
      return Error::own("Could not encode the audio: buffer underrun");
    }
    // The time base is one tick per sample, so frames of 1024 samples start at 0, 1024, 2048.
    frame_->pts = nextPts_;
    nextPts_ += count;
    return sendFrame(frame_.get());
  }

  // Sends one frame (nullptr flushes) and muxes every packet that results.
  Status sendFrame(const AVFrame* frame) {
    if (int rc = avcodec_send_frame(encoder_.get(), frame); rc < 0) return ffmpeg::error("Could not encode the audio", rc);
    for (;;) {
      int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
      // EAGAIN means the encoder wants more input, EOF that the flush is complete. Reading until
      // one of them comes keeps the next avcodec_send_frame from being refused.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return platform::okStatus();
      if (rc < 0) return ffmpeg::error("Could not encode the audio", rc);
      packet_->stream_index = 0;
      av_packet_rescale_ts(packet_.get(), encoder_->time_base, output_->streams[0]->time_base);
      rc = av_interleaved_write_frame(output_.get(), packet_.get());
      if (rc < 0) return ffmpeg::error("Could not write the recording", rc);
    }
  }

  OutputPtr output_;
  ffmpeg::CodecContextPtr encoder_;
  ffmpeg::FramePtr frame_;
  ffmpeg::PacketPtr packet_;
  ffmpeg::FifoPtr fifo_;
  std::int64_t nextPts_ = 0;
};

// Converts the recording's samples (mono planar float at the recording rate)
// to the rate and format a RecordingListener hears, and hands them on.
class ListenerFeed {
 public:
  static Result<ListenerFeed> open(std::shared_ptr<RecordingListener> listener) {
    ListenerFeed feed;
    feed.listener_ = std::move(listener);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, kListeningSampleRate, &mono, AV_SAMPLE_FMT_FLTP,
                                 kRecordingSampleRate, 0, nullptr);
    feed.resampler_.reset(raw);
    if (rc >= 0) rc = swr_init(feed.resampler_.get());
    if (rc < 0) return ffmpeg::error("Could not set up resampling", rc);
    return feed;
  }

  // `samples` of the recording, or nullptr to drain what the resampler holds.
  Status feed(const float* samples, int count) {
    // An upper bound that counts samples still held from earlier calls, so swr_convert has room
    // for everything it can give.
    int capacity = swr_get_out_samples(resampler_.get(), count);
    if (capacity <= 0) return platform::okStatus();
    converted_.resize(static_cast<std::size_t>(capacity));
    auto* out = reinterpret_cast<std::uint8_t*>(converted_.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
    int produced = swr_convert(resampler_.get(), &out, capacity, samples != nullptr ? &in : nullptr, count);
    if (produced < 0) return ffmpeg::error("Could not resample the audio", produced);
    // The span points into converted_, which the next call overwrites, so it is good only during
    // hear().
    if (produced > 0) listener_->hear(std::span(converted_.data(), static_cast<std::size_t>(produced)));
    return platform::okStatus();
  }

 private:
  std::shared_ptr<RecordingListener> listener_;
  ffmpeg::ResamplerPtr resampler_;
  std::vector<std::int16_t> converted_;
};

std::string_view demuxerFor(AudioInputFormat::Encoding encoding) {
  switch (encoding) {
    case AudioInputFormat::Encoding::pcmS16le: return "s16le";
    case AudioInputFormat::Encoding::pcmF32le: return "f32le";
    case AudioInputFormat::Encoding::container: break;
  }
  return {};
}

// Raw PCM has no header, so its rate and channel count must come from the caller. A container
// states its own, and the fields are ignored. Both ends of each range are allowed; the default of
// 0 is refused for PCM.
Status validate(const AudioInputFormat& format) {
  if (format.encoding == AudioInputFormat::Encoding::container) return platform::okStatus();
  if (format.sampleRate < 8'000 || format.sampleRate > 192'000) {
    return Error::own("Unsupported sample rate: " + std::to_string(format.sampleRate));
  }
  if (format.channels < 1 || format.channels > 8) {
    return Error::own("Unsupported channel count: " + std::to_string(format.channels));
  }
  return platform::okStatus();
}

}  // namespace

// The shared state between the writers, the owner and the job's thread.
struct RecordingTranscoder::Job {
  std::filesystem::path output;
  AudioInputFormat format;
  TranscoderLimits limits;
  std::shared_ptr<RecordingListener> listener;  // may be null; the job's thread hears through it

  std::mutex mutex;
  // The reader and blocked writers wait on this one variable with different conditions, so changes
  // are signalled with notify_all: notify_one could wake the wrong side.
  std::condition_variable changed;
  std::deque<std::vector<std::uint8_t>> pending;  // guarded by mutex
  std::size_t pendingBytes = 0;                   // guarded by mutex
  std::size_t frontOffset = 0;                    // guarded by mutex; bytes of pending.front() already read
  bool inputEnded = false;                        // guarded by mutex
  bool jobEnded = false;                          // guarded by mutex
  bool abandoned = false;                         // guarded by mutex
  Status outcome = platform::okStatus();          // written by the thread before jobEnded
  std::thread thread;

  // libavformat's read callback: blocks until input arrives or ends.
  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto& job = *static_cast<Job*>(opaque);
    std::unique_lock lock(job.mutex);
    job.changed.wait(lock, [&] { return !job.pending.empty() || job.inputEnded || job.abandoned; });
    // Abandoning ends the input at once, even with bytes queued. After finish() the end is
    // reported only when the queue is empty.
    if (job.abandoned || job.pending.empty()) return AVERROR_EOF;
    std::size_t copied = 0;
    // Fills the buffer across chunk borders. For a size of 16384 and two chunks of 10000, it takes
    // 10000 and then 6384; the second chunk stays in front with frontOffset 6384, and pendingBytes
    // falls from 20000 to 3616.
    while (copied < static_cast<std::size_t>(size) && !job.pending.empty()) {
      auto& front = job.pending.front();
      std::size_t take = std::min(front.size() - job.frontOffset, static_cast<std::size_t>(size) - copied);
      std::memcpy(buffer + copied, front.data() + job.frontOffset, take);
      copied += take;
      job.frontOffset += take;
      if (job.frontOffset == front.size()) {
        job.pending.pop_front();
        job.frontOffset = 0;
      }
    }
    job.pendingBytes -= copied;
    job.changed.notify_all();
    return static_cast<int>(copied);
  }

  void run() {
    // Runs without the mutex, since read() locks it on this same thread. The file writer is
    // destroyed before this returns, so the file is closed before it is removed.
    Status result = transcode();
    std::error_code ignored;
    if (!result.ok()) std::filesystem::remove(output, ignored);
    std::lock_guard lock(mutex);
    outcome = std::move(result);
    jobEnded = true;
    pending.clear();
    pendingBytes = 0;
    changed.notify_all();
  }

  // Opens the input and its decoder before the output, so unreadable input creates no file.
  // Opening already pulls bytes through read() and can block until enough have arrived.
  Status transcode() {
    AVDictionary* options = nullptr;
    if (format.encoding != AudioInputFormat::Encoding::container) {
      AVChannelLayout layout{};
      av_channel_layout_default(&layout, format.channels);
      char layoutName[64] = {};
      av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
      av_dict_set_int(&options, "sample_rate", format.sampleRate, 0);
      av_dict_set(&options, "ch_layout", layoutName, 0);
    }
    auto input = ffmpeg::openStream(this, &Job::read, demuxerFor(format.encoding), &options);
    // avformat_open_input swaps the dictionary for the entries it did not use, so the rest is
    // freed on success and failure alike.
    av_dict_free(&options);
    if (!input.ok()) return input.error();
    auto reader = ffmpeg::DecodedAudioReader::open(std::move(input).value(),
                                                   {kRecordingSampleRate, AV_SAMPLE_FMT_FLTP});
    if (!reader.ok()) return reader.error();
    auto writer = AacFileWriter::open(output);
    if (!writer.ok()) return writer.error();
    std::optional<ListenerFeed> feed;
    if (listener) {
      auto opened = ListenerFeed::open(std::move(listener));
      if (!opened.ok()) return opened.error();
      feed = std::move(opened).value();
    }

    // Multiplying before dividing keeps parts of a second: 1500 ms gives 66150 samples, the
    // default 60000 ms gives 2646000.
    const std::int64_t maxSamples = limits.maxDuration.count() * kRecordingSampleRate / 1000;
    std::int64_t written = 0;
    Status writeFailure = platform::okStatus();
    auto read = reader.value().readAll([&](const std::uint8_t* samples, int count) {
      // Cuts the block that crosses the limit. With 2645500 samples written of 2646000, a block of
      // 1024 gives a take of 500, and the false returned below stops the reading.
      int take = static_cast<int>(std::min<std::int64_t>(count, maxSamples - written));
      const auto* floats = reinterpret_cast<const float*>(samples);
      if (auto wrote = writer.value().write(floats, take); !wrote.ok()) {
        // The sink can only say stop, and readAll counts a stop as success, so the cause is kept
        // here and checked before readAll's own result.
        writeFailure = wrote;
        return false;
      }
      if (feed) {
        if (auto fed = feed->feed(floats, take); !fed.ok()) {
          writeFailure = fed;
          return false;
        }
      }
      written += take;
      return written < maxSamples;
    });
    if (!writeFailure.ok()) return writeFailure;
    if (!read.ok()) return read;
    if (written == 0) return Error::own("The recording holds no audio");
    if (feed) {
      // Hands the listener the samples the resampler still holds, also when the limit ended the
      // reading.
      if (auto drained = feed->feed(nullptr, 0); !drained.ok()) return drained;
    }
    return writer.value().close();
  }
};

Result<std::unique_ptr<RecordingTranscoder>> RecordingTranscoder::start(std::filesystem::path output,
                                                                      AudioInputFormat input, TranscoderLimits limits,
                                                                      std::shared_ptr<RecordingListener> listener) {
  // The old recording goes first, so nothing can mistake it for this one.
  std::error_code removeError;
  std::filesystem::remove(output, removeError);
  // A missing old file leaves removeError clear, so only one that could not be deleted stops the
  // start.
  if (removeError) return Error::own("Could not replace " + output.filename().string() + ": " + removeError.message());
  if (auto valid = validate(input); !valid.ok()) return valid.error();
  auto job = std::make_unique<Job>();
  job->output = std::move(output);
  job->format = input;
  job->limits = limits;
  job->listener = std::move(listener);
  // The Job keeps its heap address when the unique_ptr moves into the transcoder, so the thread
  // can use a plain pointer. finish() or the destructor joins the thread before the Job is freed.
  Job* raw = job.get();
  job->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<RecordingTranscoder>(new RecordingTranscoder(std::move(job)));
}

RecordingTranscoder::RecordingTranscoder(std::unique_ptr<Job> job) : job_(std::move(job)) {}

RecordingTranscoder::~RecordingTranscoder() {
  // Not joinable means finish() has already joined, and a completed recording must stay.
  if (!job_->thread.joinable()) return;
  {
    std::lock_guard lock(job_->mutex);
    job_->abandoned = true;
    job_->changed.notify_all();
  }
  // Joins without the mutex, which the thread needs to see abandoned and to set jobEnded.
  job_->thread.join();
  std::error_code ignored;
  // The job may have completed a file from the input it had, so the file goes whatever the
  // outcome.
  std::filesystem::remove(job_->output, ignored);
}

void RecordingTranscoder::write(std::span<const std::uint8_t> bytes) {
  // An empty chunk in the queue would make read() return 0, which is neither data nor the end of
  // input.
  if (bytes.empty()) return;
  std::unique_lock lock(job_->mutex);
  // The limit is tested before the chunk is added, so with 8388607 bytes queued of 8388608 a chunk
  // of any size still goes in and takes the queue past it.
  job_->changed.wait(lock, [&] {
    return job_->jobEnded || job_->inputEnded || job_->pendingBytes < job_->limits.maxPendingBytes;
  });
  if (job_->jobEnded || job_->inputEnded) return;
  job_->pending.emplace_back(bytes.begin(), bytes.end());
  job_->pendingBytes += bytes.size();
  job_->changed.notify_all();
}

Status RecordingTranscoder::finish() {
  {
    std::lock_guard lock(job_->mutex);
    // Writers still waiting for room wake as well, and their bytes are dropped.
    job_->inputEnded = true;
    job_->changed.notify_all();
  }
  if (job_->thread.joinable()) job_->thread.join();
  // Read without the mutex, as the join makes what the thread wrote visible here.
  return job_->outcome;
}

void quietCodecMessages() { av_log_set_level(AV_LOG_ERROR); }

}  // namespace velmora::audio
