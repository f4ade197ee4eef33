// Sound-file decoding: libsndfile first, FFmpeg for anything else; and the
// decoding channel with its read-ahead, which is what lets getdata report the
// end within the call that delivers the last frame.
#include "platform/audiodecode.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <streambuf>
#include <string>

#include <libopenmpt/libopenmpt.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/audiomixer.h"  // setaudiolog

namespace vm::audio {

namespace {

constexpr std::size_t aheadframes = 1024;
// FFmpeg mixes streams of more than eight channels down to stereo, up to
// this many (64 covers every surround and ambisonic layout).
constexpr int maxmixdownchans = 64;

std::atomic<Tlogsink> logsink{nullptr};

void fflog(void* avcl, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;  // its warnings are noise even on good files
  const Tlogsink sink = logsink.load();
  if (!sink) return;
  thread_local int prefix = 1;
  char line[1024];
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) sink("FFmpeg: " + text);
}

// FFmpeg prints to standard error unless told otherwise, once per process.
void quietffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(&fflog);
  });
}

// The length as the layer may use it (its byte count must fit in 64 bits):
// -1, unknown, for none or for one that a broken header made absurd.
std::int64_t usablelength(std::int64_t frames, std::uint32_t framebytes) {
  return frames >= 0 && frames <= INT64_MAX / framebytes ? frames : -1;
}

// True when the header's format is one a sound can have (see the bounds in
// audiodecode.h); frames may be -1, unknown.
bool saneformat(std::int64_t rate, std::int64_t channels, std::int64_t frames, const std::filesystem::path& path) {
  if (rate < minfilefreq || rate > maxfilefreq || channels < 1 || channels > maxchans) return false;
  if (frames < 0) return true;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return !ec && frames / maxframesperbyte <= static_cast<std::int64_t>(size);
}

// Float samples as 16 bits: rounded and clipped, at the level they were
// made (a quiet sound stays quiet); NaN becomes silence.
void tosigned16(const float* in, std::int16_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const float v = in[i] * 32768.0f;
    out[i] = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : v == v ? static_cast<std::int16_t>(std::lrint(v)) : 0;
  }
}

// ---- libsndfile ----------------------------------------------------------------------------
// The file as libsndfile reads it, through a window of it held in memory.
// libsndfile reads a block of samples at a time, one system call each, and
// the mixer asks every channel for a few kilobytes each block: with a
// hundred sounds playing, the calls cost as much as the resampling. The
// window makes one call out of many, and a sound that fits in it (most
// effects and every step of a walk) is read once however often it starts
// again or loops.
class Tfilewindow {
 public:
  static constexpr std::size_t size = 64 * 1024;
  explicit Tfilewindow(int fd) : fd_(fd) {
    io_.get_filelen = [](void* self) { return static_cast<Tfilewindow*>(self)->length(); };
    io_.seek = [](sf_count_t offset, int whence, void* self) {
      return static_cast<Tfilewindow*>(self)->seek(offset, whence);
    };
    io_.read = [](void* out, sf_count_t count, void* self) { return static_cast<Tfilewindow*>(self)->read(out, count); };
    io_.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io_.tell = [](void* self) { return static_cast<Tfilewindow*>(self)->pos_; };
  }
  ~Tfilewindow() { ::close(fd_); }
  Tfilewindow(const Tfilewindow&) = delete;
  Tfilewindow& operator=(const Tfilewindow&) = delete;

  SNDFILE* open(SF_INFO& info) { return sf_open_virtual(&io_, SFM_READ, &info, this); }

 private:
  sf_count_t length() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<sf_count_t>(st.st_size) : -1;
  }
  sf_count_t seek(sf_count_t offset, int whence) {
    sf_count_t to = offset;
    if (whence == SEEK_CUR) to += pos_;
    if (whence == SEEK_END) {
      const sf_count_t end = length();
      if (end < 0) return -1;
      to += end;
    }
    if (to < 0) return -1;
    pos_ = to;
    return pos_;
  }
  sf_count_t read(void* out, sf_count_t count) {
    auto* dst = static_cast<unsigned char*>(out);
    sf_count_t done = 0;
    while (done < count) {
      if (pos_ < start_ || pos_ >= start_ + static_cast<sf_count_t>(fill_)) {
        // A read larger than the window goes past it.
        if (count - done >= static_cast<sf_count_t>(size)) {
          const ssize_t got = pread(dst + done, static_cast<std::size_t>(count - done), pos_);
          if (got <= 0) break;
          pos_ += got;
          done += got;
          continue;
        }
        data_.resize(size);
        const ssize_t got = pread(data_.data(), size, pos_);
        start_ = pos_;
        fill_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (fill_ == 0) break;
      }
      const auto at = static_cast<std::size_t>(pos_ - start_);
      const auto n = static_cast<std::size_t>(std::min<sf_count_t>(count - done, static_cast<sf_count_t>(fill_ - at)));
      std::memcpy(dst + done, data_.data() + at, n);
      pos_ += static_cast<sf_count_t>(n);
      done += static_cast<sf_count_t>(n);
    }
    return done;
  }
  ssize_t pread(void* out, std::size_t count, sf_count_t at) const {
    for (;;) {
      const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(at));
      if (got >= 0 || errno != EINTR) return got;
    }
  }

  const int fd_;
  SF_VIRTUAL_IO io_{};
  sf_count_t pos_ = 0;
  std::vector<unsigned char> data_;
  sf_count_t start_ = 0;  // where the window starts in the file
  std::size_t fill_ = 0;  // bytes it holds
};

class Tsndsource : public Tsource {
 public:
  Tsndsource(SNDFILE* file, std::unique_ptr<Tfilewindow> window, const SF_INFO& info, bool wantfloat)
      : window_(std::move(window)), file_(file) {
    freq = static_cast<std::uint32_t>(info.samplerate);
    chans = static_cast<std::uint32_t>(info.channels);
    isfloat = wantfloat;
    frames = info.frames != SF_COUNT_MAX ? usablelength(info.frames, framebytes()) : -1;
    // Codecs that decode to float (and float files) are read as float and
    // converted here: libsndfile's own conversion either clips at the
    // wrong place or, asked to scale, normalises by the file's peak, which
    // also decodes the whole file when it opens.
    switch (info.format & SF_FORMAT_SUBMASK) {
      case SF_FORMAT_FLOAT:
      case SF_FORMAT_DOUBLE:
      case SF_FORMAT_VORBIS:
      case SF_FORMAT_OPUS:
      case SF_FORMAT_MPEG_LAYER_I:
      case SF_FORMAT_MPEG_LAYER_II:
      case SF_FORMAT_MPEG_LAYER_III:
        viafloat_ = !wantfloat;
        break;
      default:
        break;
    }
  }
  ~Tsndsource() override { sf_close(file_); }  // then the window closes the file
  std::size_t read(void* out, std::size_t count) override {
    sf_count_t n = 0;
    if (isfloat) {
      n = sf_readf_float(file_, static_cast<float*>(out), static_cast<sf_count_t>(count));
    } else if (!viafloat_) {
      n = sf_readf_short(file_, static_cast<short*>(out), static_cast<sf_count_t>(count));
    } else {
      scratch_.resize(count * chans);
      n = sf_readf_float(file_, scratch_.data(), static_cast<sf_count_t>(count));
      if (n > 0) tosigned16(scratch_.data(), static_cast<std::int16_t*>(out), static_cast<std::size_t>(n) * chans);
    }
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  bool seek(std::int64_t frame) override { return sf_seek(file_, frame, SEEK_SET) >= 0; }

 private:
  std::unique_ptr<Tfilewindow> window_;  // none for a file opened by name
  SNDFILE* file_;
  bool viafloat_ = false;
  std::vector<float> scratch_;
};

// ---- FFmpeg --------------------------------------------------------------------------------
// Decodes the file's best audio stream to packed samples at its own rate and
// channel count (more than 8 channels are mixed down to stereo).
class Tffsource : public Tsource {
 public:
  Tffsource(std::filesystem::path path, bool wantfloat) : path_(std::move(path)) { isfloat = wantfloat; }
  ~Tffsource() override { close(); }

  // The name is always a plain file: without the "file:" prefix FFmpeg
  // would take a name such as "concat:a.wav" or "subfile,,..." for a
  // protocol and read other files, and the whitelist keeps playlists
  // inside a file from reaching beyond plain files.
  bool open() {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path_.string();
    const int opened = avformat_open_input(&format_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return false;
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return false;
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_) return false;
    if (avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0) return false;
    if (avcodec_open2(codec_, codec, nullptr) < 0) return false;
    const int inchans = codec_->ch_layout.nb_channels;
    if (codec_->sample_rate < static_cast<int>(minfilefreq) || codec_->sample_rate > static_cast<int>(maxfilefreq) ||
        inchans <= 0 || inchans > maxmixdownchans) {
      return false;
    }
    freq = static_cast<std::uint32_t>(codec_->sample_rate);
    chans = static_cast<std::uint32_t>(inchans) <= maxchans ? static_cast<std::uint32_t>(inchans) : 2u;
    if (!makeresampler()) return false;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return false;
    const AVStream* st = format_->streams[stream_];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
      frames = av_rescale_q(st->duration, st->time_base, AVRational{1, static_cast<int>(freq)});
    } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
      frames = av_rescale_q(format_->duration, AV_TIME_BASE_Q, AVRational{1, static_cast<int>(freq)});
    }
    frames = usablelength(frames, framebytes());
    return saneformat(freq, chans, frames, path_);
  }

  std::size_t read(void* out, std::size_t count) override {
    auto* dst = static_cast<unsigned char*>(out);
    const std::size_t fb = framebytes();
    std::size_t done = 0;
    while (done < count) {
      if (ppos_ == pfill_) {
        if (!decodemore()) break;
        continue;
      }
      const std::size_t n = std::min(count - done, pfill_ - ppos_);
      std::memcpy(dst + done * fb, pending_.data() + ppos_ * fb, n * fb);
      ppos_ += n;
      done += n;
    }
    return done;
  }

  // Back to the start, then decoded frames are skipped up to the target:
  // exact for every format, and the engine only ever rewinds.
  bool seek(std::int64_t frame) override {
    if (av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format_, -1, INT64_MIN, 0, 0, 0) < 0) {
      return false;
    }
    avcodec_flush_buffers(codec_);
    swr_free(&swr_);
    if (!makeresampler()) return false;
    ppos_ = pfill_ = 0;
    inputended_ = flushed_ = false;
    std::vector<unsigned char> scratch(aheadframes * framebytes());
    while (frame > 0) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(frame, aheadframes));
      const std::size_t got = read(scratch.data(), want);
      if (got == 0) return false;
      frame -= static_cast<std::int64_t>(got);
    }
    return true;
  }

 private:
  // From the decoder's layout and format, or from a frame's.
  bool makeresampler() { return makeresampler(codec_->ch_layout, codec_->sample_fmt); }
  bool makeresampler(const AVChannelLayout& layout, int format) {
    AVChannelLayout outlayout{};
    av_channel_layout_default(&outlayout, static_cast<int>(chans));
    AVChannelLayout inlayout{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&inlayout, layout.nb_channels);
    } else {
      av_channel_layout_copy(&inlayout, &layout);
    }
    const int rate = static_cast<int>(freq);
    swrchans_ = inlayout.nb_channels;
    swrformat_ = format;
    const int ok = swr_alloc_set_opts2(&swr_, &outlayout, isfloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16, rate,
                                       &inlayout, static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    av_channel_layout_uninit(&inlayout);
    av_channel_layout_uninit(&outlayout);
    return ok >= 0 && swr_init(swr_) >= 0;
  }

  // Converts into pending_; false when nothing more will come.
  bool convert(const AVFrame* in) {
    // The resampler reads the planes and sample size it was made for, so a
    // frame whose layout changed mid-stream gets a resampler of its own;
    // frames of a layout that none can be made for are dropped.
    if (in && (in->ch_layout.nb_channels != swrchans_ || in->format != swrformat_)) {
      swr_free(&swr_);
      if (!makeresampler(in->ch_layout, in->format)) swr_free(&swr_);
    }
    ppos_ = pfill_ = 0;
    if (!swr_) return in != nullptr;
    const int capacity = swr_get_out_samples(swr_, in ? in->nb_samples : 0);
    if (capacity <= 0) return false;
    pending_.resize(static_cast<std::size_t>(capacity) * framebytes());
    std::uint8_t* outp = pending_.data();
    const int got =
        swr_convert(swr_, &outp, capacity, in ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr,
                    in ? in->nb_samples : 0);
    pfill_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    return true;
  }

  bool decodemore() {
    for (;;) {
      const int r = avcodec_receive_frame(codec_, frame_);
      if (r == 0) {
        convert(frame_);
        av_frame_unref(frame_);
        if (pfill_ > 0) return true;
        continue;
      }
      if (r != AVERROR(EAGAIN)) {
        // Decoder drained (or broken): what the resampler still holds comes last.
        if (flushed_) return false;
        flushed_ = true;
        return convert(nullptr) && pfill_ > 0;
      }
      if (inputended_) return false;
      if (av_read_frame(format_, packet_) < 0) {
        avcodec_send_packet(codec_, nullptr);
        inputended_ = true;
        continue;
      }
      if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);  // bad packets are skipped
      av_packet_unref(packet_);
    }
  }

  void close() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    swr_free(&swr_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  std::filesystem::path path_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  int swrchans_ = 0, swrformat_ = -1;  // the input the resampler was made for
  std::vector<std::uint8_t> pending_;  // converted frames
  std::size_t ppos_ = 0, pfill_ = 0;
  bool inputended_ = false, flushed_ = false;
};

}  // namespace

std::unique_ptr<Tsource> opensndfile(const std::filesystem::path& path, bool isfloat) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto window = std::make_unique<Tfilewindow>(fd);
  SF_INFO info{};
  SNDFILE* file = window->open(info);
  if (!file) {
    // A file without a header of its own is known by its name's extension
    // (headerless u-law, VOX, GSM), which only an open by name sees.
    window.reset();
    info = SF_INFO{};
    file = sf_open(path.c_str(), SFM_READ, &info);
  }
  if (!file) return nullptr;
  if (!saneformat(info.samplerate, info.channels, info.frames != SF_COUNT_MAX ? info.frames : -1, path)) {
    sf_close(file);
    return nullptr;
  }
  return std::make_unique<Tsndsource>(file, std::move(window), info, isfloat);
}

std::unique_ptr<Tsource> opensource(const std::filesystem::path& path, bool isfloat) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  if (auto source = opensndfile(path, isfloat)) return source;
  quietffmpeg();
  auto ff = std::make_unique<Tffsource>(path, isfloat);
  if (!ff->open()) return nullptr;
  return ff;
}

bool readsoundheader(const std::filesystem::path& path, bool isfloat, Tsoundheader& header) {
  const auto source = opensndfile(path, isfloat);
  if (!source) return false;
  header.freq = source->freq;
  header.chans = source->chans;
  header.frames = source->frames;
  return true;
}

void setaudiolog(Tlogsink sink) { logsink.store(sink); }

// ---- the decoding channel ------------------------------------------------------------------

Tdecoder::Tdecoder(std::unique_ptr<Tsource> source) : source_(std::move(source)) {
  ahead_.resize(aheadframes * source_->framebytes());
}

bool Tdecoder::refill() {
  apos_ = 0;
  afill_ = source_->read(ahead_.data(), aheadframes) * source_->framebytes();
  if (afill_ == 0 && loop_ && source_->seek(0)) {
    afill_ = source_->read(ahead_.data(), aheadframes) * source_->framebytes();
  }
  return afill_ > 0;
}

std::int32_t Tdecoder::getdata(void* buffer, std::uint32_t length) {
  if (!active()) return -1;
  const std::uint32_t fb = source_->framebytes();
  const std::uint32_t want = std::min<std::uint32_t>(length, INT32_MAX) / fb * fb;
  auto* dst = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < want) {
    if (apos_ == afill_ && !refill()) break;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(want - done, afill_ - apos_));
    std::memcpy(dst + done, ahead_.data() + apos_, n);
    apos_ += n;
    done += n;
  }
  // Look ahead, so that the call that takes the last frame reports the end.
  if (apos_ == afill_ && !refill()) ended_ = true;
  if (done == 0 && ended_) return -1;
  return static_cast<std::int32_t>(done);
}

bool Tdecoder::setposition(std::int64_t frame) {
  if (frame < 0 || (source_->frames >= 0 && frame > source_->frames)) return false;
  if (!source_->seek(frame)) return false;
  apos_ = afill_ = 0;
  stopped_ = ended_ = false;
  return true;
}

// ---- tracker modules ----------------------------------------------------------------------

namespace {

// libopenmpt's log goes nowhere: a module's complaints are no player's concern.
class Tnullbuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

}  // namespace

Tmodule::Tmodule(std::unique_ptr<openmpt::module> module) : module_(std::move(module)) {}
Tmodule::~Tmodule() = default;

std::unique_ptr<Tmodule> Tmodule::open(const std::filesystem::path& path, bool loop) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<char> bytes;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > maxmodulebytes) return nullptr;
  }
  static Tnullbuf nullbuf;
  static std::ostream nulllog(&nullbuf);
  std::unique_ptr<openmpt::module> mod;
  try {
    mod = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), nulllog);
  } catch (...) {
    return nullptr;
  }
  std::unique_ptr<Tmodule> m(new Tmodule(std::move(mod)));
  m->setloop(loop);
  return m;
}

double Tmodule::seconds() const { return module_->get_duration_seconds(); }

std::size_t Tmodule::read(std::uint32_t rate, std::size_t count, float* left, float* right) {
  try {
    return module_->read(static_cast<std::int32_t>(rate), count, left, right);
  } catch (...) {
    return 0;
  }
}

void Tmodule::setseconds(double seconds) { module_->set_position_seconds(seconds); }

bool Tmodule::setorder(std::uint64_t order) {
  if (order >= static_cast<std::uint64_t>(module_->get_num_orders())) return false;
  module_->set_position_order_row(static_cast<std::int32_t>(order), 0);
  return true;
}

void Tmodule::setloop(bool loop) { module_->set_repeat_count(loop ? -1 : 0); }

}  // namespace vm::audio
