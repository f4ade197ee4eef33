// The video layer over FFmpeg: the decoding and presenting threads of a
// playing video, its sources (a file or bytes in memory) and the conversion of
// its pictures and sound.
#include "platform/video.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "sys/audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vm::video {

namespace {

constexpr int soundrate = 44100;
// Sound decoded ahead of the output is held up to this many seconds; older
// samples make way (a layer that never pulls, as the headless one, loses
// nothing it would have played).
constexpr std::size_t soundahead = 2 * soundrate * 2;

struct Tmemory {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
};

int readmemory(void* opaque, std::uint8_t* buf, int size) {
  auto* m = static_cast<Tmemory*>(opaque);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), m->size - m->pos);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return static_cast<int>(n);
}

std::int64_t seekmemory(void* opaque, std::int64_t offset, int whence) {
  auto* m = static_cast<Tmemory*>(opaque);
  if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(m->size);
  std::int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(m->pos); break;
    case SEEK_END: base = static_cast<std::int64_t>(m->size); break;
    default: return -1;
  }
  const std::int64_t to = base + offset;
  if (to < 0 || to > static_cast<std::int64_t>(m->size)) return -1;
  m->pos = static_cast<std::size_t>(to);
  return to;
}

// An opened file: its demuxer, the decoders of its first video and first
// sound stream, and the converters of their output.
struct Tsource {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  Tmemory memory;
  int vstream = -1, astream = -1;
  AVCodecContext* vcodec = nullptr;
  AVCodecContext* acodec = nullptr;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  double duration = 0;
  double starttime = 0;
  bool eof = false;

  ~Tsource() {
    sws_freeContext(sws);
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&vcodec);
    avcodec_free_context(&acodec);
    avformat_close_input(&format);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  AVCodecContext* opendecoder(int index) {
    const AVCodecParameters* par = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (c == nullptr) return nullptr;
    if (avcodec_parameters_to_context(c, par) < 0 || (c->thread_count = 0, avcodec_open2(c, codec, nullptr)) < 0) {
      avcodec_free_context(&c);
      return nullptr;
    }
    return c;
  }

  bool open() {
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    vstream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vstream < 0) return false;
    vcodec = opendecoder(vstream);
    if (vcodec == nullptr || vcodec->width <= 0 || vcodec->height <= 0) return false;
    astream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, vstream, nullptr, 0);
    if (astream >= 0) {
      acodec = opendecoder(astream);
      if (acodec != nullptr) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (acodec->ch_layout.nb_channels <= 0 || acodec->sample_rate <= 0 ||
            swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, soundrate, &acodec->ch_layout,
                                acodec->sample_fmt, acodec->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
          swr_free(&swr);
          avcodec_free_context(&acodec);
        }
      }
      if (acodec == nullptr) astream = -1;
    }
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
      duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    } else {
      const AVStream* s = format->streams[vstream];
      if (s->duration != AV_NOPTS_VALUE && s->duration > 0) duration = s->duration * av_q2d(s->time_base);
    }
    if (format->start_time != AV_NOPTS_VALUE) starttime = static_cast<double>(format->start_time) / AV_TIME_BASE;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return packet != nullptr && frame != nullptr;
  }

  // Seconds from the start of the file of the frame just decoded.
  double frametime() const {
    const std::int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return -1;
    return ts * av_q2d(format->streams[vstream]->time_base) - starttime;
  }

  // Decodes on until a video frame is in `frame` (true), feeding the sound it
  // passes to onsound; false at the end of the file or on a read error.
  template <class Fsound>
  bool nextpicture(Fsound&& onsound) {
    for (;;) {
      const int r = avcodec_receive_frame(vcodec, frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF || (r != AVERROR(EAGAIN) && eof)) return false;
      if (eof) return false;
      if (av_read_frame(format, packet) < 0) {
        eof = true;
        avcodec_send_packet(vcodec, nullptr);
        continue;
      }
      if (packet->stream_index == vstream) {
        avcodec_send_packet(vcodec, packet);
      } else if (packet->stream_index == astream) {
        if (avcodec_send_packet(acodec, packet) >= 0) {
          AVFrame* a = av_frame_alloc();
          while (a != nullptr && avcodec_receive_frame(acodec, a) == 0) {
            onsound(a);
            av_frame_unref(a);
          }
          av_frame_free(&a);
        }
      }
      av_packet_unref(packet);
    }
  }

  // Float stereo samples of a decoded sound frame at the output rate.
  std::vector<float> convertsound(const AVFrame* a) {
    std::vector<float> out;
    if (swr == nullptr || a->nb_samples <= 0) return out;
    const int room = swr_get_out_samples(swr, a->nb_samples);
    if (room <= 0) return out;
    out.resize(static_cast<std::size_t>(room) * 2);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    const int n = swr_convert(swr, &dst, room, const_cast<const std::uint8_t**>(a->extended_data), a->nb_samples);
    out.resize(n > 0 ? static_cast<std::size_t>(n) * 2 : 0);
    return out;
  }

  bool convertpicture(Tpicture& p) {
    sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                               frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws == nullptr) return false;
    p.width = frame->width;
    p.height = frame->height;
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    std::uint8_t* dst[4] = {p.pixels.data(), nullptr, nullptr, nullptr};
    int stride[4] = {p.width * 4, 0, 0, 0};
    return sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride) > 0;
  }
};

std::unique_ptr<Tsource> openfile(const std::filesystem::path& file) {
  auto s = std::make_unique<Tsource>();
  if (avformat_open_input(&s->format, file.string().c_str(), nullptr, nullptr) < 0) return nullptr;
  if (!s->open()) return nullptr;
  return s;
}

std::unique_ptr<Tsource> openmemory(const std::uint8_t* data, std::size_t size) {
  auto s = std::make_unique<Tsource>();
  s->memory = {data, size, 0};
  constexpr int buffersize = 4096;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(buffersize));
  if (buffer == nullptr) return nullptr;
  s->io = avio_alloc_context(buffer, buffersize, 0, &s->memory, readmemory, nullptr, seekmemory);
  if (s->io == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  s->format = avformat_alloc_context();
  if (s->format == nullptr) return nullptr;
  s->format->pb = s->io;
  s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&s->format, nullptr, nullptr, nullptr) < 0) return nullptr;
  if (!s->open()) return nullptr;
  return s;
}

void quietlog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Pictures decoded ahead of the one waiting for its time: they carry the
// playback over a picture that decodes slowly, and the clock starts only once
// they are there, so the first pictures are not late against a clock that
// ran while the decoder started. Few, as each full-size picture is megabytes.
constexpr std::size_t picturesahead = 3;

struct Tahead {
  double at = -1;       // seconds from the start of the file; -1 unknown
  Tpicture picture;     // converted for drawing; empty when nobody draws
  bool failed = false;  // the conversion failed: the picture is dropped
};

}  // namespace

struct Tffmpegvideo::Impl {
  std::unique_ptr<Tsource> source;
  std::thread decoder, presenter;
  std::atomic<bool> stopping{false};
  std::atomic<bool> keep{false};
  std::atomic<bool> paced{true};
  double framelength = 0.04;

  // Three locks, never held together: lock for the pictures ahead, the
  // sound and the counts; picturelock for the newest picture, which the
  // window thread copies; clocklock for the sound output's position. So
  // neither the copy of a picture nor the sound holds up the clock.
  mutable std::mutex lock;  // what follows, up to the clock
  std::condition_variable changed;
  std::deque<Tahead> ahead;
  bool decodedall = false;
  Tplaystats stats;
  std::deque<float> sound;
  std::int64_t consumed = 0;                     // frames taken from `sound`
  std::vector<std::vector<std::uint8_t>> spare;  // pixel buffers to reuse
  audio::handle stream = 0;                      // set while no thread of the playback runs

  // The clock: it starts when the first pictures are ready (the wall clock
  // from then, or the frames the sound output has taken since, silence
  // included).
  std::atomic<bool> started{false};
  std::atomic<std::int64_t> startns{0};
  mutable std::mutex clocklock;
  // Under clocklock: the frames the output has taken, when it took the
  // last, and how many its last take held. A take is one pull, or pulls that
  // follow each other at once (an output refilling a buffer of some tens of
  // milliseconds block by block): the clock spreads it over the time after
  // it, so it neither jumps by a block nor stands still for one.
  std::int64_t outframes = 0;
  std::int64_t lastpullns = 0;
  std::int64_t lasttake = 0;
  static constexpr std::int64_t maxtake = soundrate / 20;  // 50 ms

  mutable std::mutex picturelock;
  Tpicture newest;  // under picturelock

  static std::int64_t nowns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  static std::uint32_t soundproc(audio::handle, void* buffer, std::uint32_t length, void* user) {
    auto* self = static_cast<Impl*>(user);
    auto* out = static_cast<float*>(buffer);
    const std::size_t wantframes = length / (2 * sizeof(float));
    // Until the clock starts the output gets silence and the sound waits
    // for its pictures.
    if (!self->started.load()) {
      std::fill(out, out + wantframes * 2, 0.0f);
      return length;
    }
    std::int64_t taken = 0;
    {
      std::lock_guard guard(self->clocklock);
      taken = self->outframes;
    }
    {
      std::lock_guard guard(self->lock);
      // Sound that came too late for its time is dropped, so the sound never
      // lags the clock the pictures follow.
      const std::int64_t late = taken - self->consumed;
      if (late > 0) {
        const auto drop = static_cast<std::size_t>(std::min<std::int64_t>(late, static_cast<std::int64_t>(self->sound.size() / 2)));
        self->sound.erase(self->sound.begin(), self->sound.begin() + static_cast<std::ptrdiff_t>(drop * 2));
        self->consumed += static_cast<std::int64_t>(drop);
      }
      const std::size_t n = std::min(wantframes, self->sound.size() / 2);
      std::copy_n(self->sound.begin(), n * 2, out);
      self->sound.erase(self->sound.begin(), self->sound.begin() + static_cast<std::ptrdiff_t>(n * 2));
      self->consumed += static_cast<std::int64_t>(n);
      std::fill(out + n * 2, out + wantframes * 2, 0.0f);
    }
    {
      std::lock_guard guard(self->clocklock);
      const std::int64_t now = nowns();
      const auto frames = static_cast<std::int64_t>(wantframes);
      // At once: within a quarter of the time the frames before play, and
      // no more than such a buffer holds (a larger take is a jump of the
      // output, which the pictures follow).
      const bool sametake = self->outframes > 0 && self->lasttake + frames <= maxtake &&
                            (now - self->lastpullns) * soundrate < self->lasttake * 250'000'000;
      self->lasttake = sametake ? self->lasttake + frames : frames;
      self->outframes += frames;
      self->lastpullns = now;
    }
    return length;
  }

  // Seconds since the clock started: the sound output's position while the
  // audio layer pulls the sound, else the wall clock.
  double clock() const {
    std::lock_guard guard(clocklock);
    const std::int64_t now = nowns();
    if (stream == 0 || outframes == 0) return static_cast<double>(now - startns.load()) * 1e-9;
    const double take = static_cast<double>(lasttake) / soundrate;
    const double since = static_cast<double>(now - lastpullns) * 1e-9;
    return static_cast<double>(outframes) / soundrate - take + std::min(std::max(since, 0.0), take);
  }

  // Under lock.
  void startclock() {
    if (started.load()) return;
    startns.store(nowns());
    started.store(true);
    changed.notify_all();
  }

  void addsound(const std::vector<float>& samples) {
    std::lock_guard guard(lock);
    sound.insert(sound.end(), samples.begin(), samples.end());
    if (sound.size() > soundahead) {
      const std::size_t extra = sound.size() - soundahead;
      sound.erase(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(extra));
      consumed += static_cast<std::int64_t>(extra / 2);
    }
  }

  // Under lock.
  void recycle(std::vector<std::uint8_t>& pixels) {
    if (!pixels.empty() && spare.size() < picturesahead + 2) spare.push_back(std::move(pixels));
    pixels = {};
  }

  // The decoding thread: the picture play() decoded first, then the rest,
  // each converted while it waits its turn, never more than picturesahead
  // waiting.
  void decode() {
    Tsource& s = *source;
    const auto onsound = [this, &s](const AVFrame* a) { addsound(s.convertsound(a)); };
    do {
      Tahead item;
      item.at = s.frametime();
      if (keep.load()) {
        {
          std::lock_guard guard(lock);
          if (!spare.empty()) {
            item.picture.pixels = std::move(spare.back());
            spare.pop_back();
          }
        }
        item.failed = !s.convertpicture(item.picture);
      }
      std::unique_lock guard(lock);
      ++stats.decoded;
      ahead.push_back(std::move(item));
      if (ahead.size() >= picturesahead) startclock();
      changed.notify_all();
      changed.wait(guard, [this] { return stopping.load() || ahead.size() < picturesahead; });
    } while (!stopping.load() && s.nextpicture(onsound));
    std::lock_guard guard(lock);
    decodedall = true;
    startclock();
    changed.notify_all();
  }

  // The presenting thread: each picture becomes the newest at its time on
  // the clock, or is dropped when the clock has passed it by a frame's length.
  void present() {
    for (;;) {
      Tahead item;
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return stopping.load() || (started.load() && (!ahead.empty() || decodedall)); });
        if (stopping.load() || ahead.empty()) break;
        item = std::move(ahead.front());
        ahead.pop_front();
        changed.notify_all();
      }
      const bool timed = paced.load() && item.at >= 0;
      double now = timed ? clock() : 0;
      bool late = false;
      if (timed) {
        while (!stopping.load() && now < item.at) {
          std::this_thread::sleep_for(std::chrono::duration<double>(std::min(item.at - now, 0.005)));
          now = clock();
        }
        // Also after the wait: the sound clock may have jumped past it.
        late = item.at + framelength < now;
      }
      if (stopping.load()) break;
      const bool show = !late && !item.failed;
      if (show && !item.picture.pixels.empty()) {
        std::lock_guard guard(picturelock);
        item.picture.serial = newest.serial + 1;
        std::swap(newest, item.picture);  // the picture shown before goes back for reuse
      }
      std::lock_guard guard(lock);
      recycle(item.picture.pixels);
      if (!show) {
        ++stats.dropped;
      } else {
        ++stats.shown;
        if (timed) stats.maxoffsetms = std::max(stats.maxoffsetms, std::fabs(now - item.at) * 1000.0);
      }
    }
    std::lock_guard guard(lock);
    stats.finished = !stopping.load();
  }
};

Tffmpegvideo::Tffmpegvideo() : impl_(std::make_unique<Impl>()) { quietlog(); }

Tffmpegvideo::~Tffmpegvideo() { stop(); }

bool Tffmpegvideo::play(const std::filesystem::path& file, double& seconds) {
  stop();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  std::unique_ptr<Tsource> source = openfile(file);
  if (source == nullptr) return false;
  Impl& m = *impl_;
  {
    std::lock_guard guard(m.lock);
    m.stats = {};
    m.sound.clear();
    m.consumed = 0;
    m.ahead.clear();
    m.decodedall = false;
  }
  {
    std::lock_guard guard(m.picturelock);
    m.newest = {};
  }
  {
    std::lock_guard guard(m.clocklock);
    m.outframes = m.lastpullns = m.lasttake = 0;
  }
  // A file whose first picture does not decode plays nothing. The sound
  // before that picture is kept for the start.
  Tsource& s = *source;
  if (!s.nextpicture([&m, &s](const AVFrame* a) { m.addsound(s.convertsound(a)); })) {
    std::lock_guard guard(m.lock);
    m.sound.clear();
    return false;
  }
  seconds = s.duration;
  const double rate = av_q2d(av_guess_frame_rate(s.format, s.format->streams[s.vstream], nullptr));
  m.framelength = rate > 0 ? 1.0 / rate : 0.04;
  m.source = std::move(source);
  m.started.store(false);
  m.stopping.store(false);
  if (m.source->acodec != nullptr) {
    audio::Taudiolayer& layer = audio::audiolayer();
    m.stream = layer.streamcreate(soundrate, 2, audio::samplefloat, &Impl::soundproc, &m);
    if (m.stream != 0) layer.channelplay(m.stream, true);
  }
  m.decoder = std::thread([&m] { m.decode(); });
  m.presenter = std::thread([&m] { m.present(); });
  return true;
}

void Tffmpegvideo::stop() {
  Impl& m = *impl_;
  {
    std::lock_guard guard(m.lock);
    m.stopping.store(true);
  }
  m.changed.notify_all();
  if (m.decoder.joinable()) m.decoder.join();
  if (m.presenter.joinable()) m.presenter.join();
  if (m.stream != 0) {
    // Once freed, the sound procedure never runs again.
    audio::audiolayer().streamfree(m.stream);
    m.stream = 0;
  }
  m.source.reset();
  {
    std::lock_guard guard(m.lock);
    m.sound.clear();
    m.ahead.clear();
  }
  std::lock_guard guard(m.picturelock);
  m.newest.pixels.clear();
  m.newest.width = m.newest.height = 0;
}

bool Tffmpegvideo::playing() const { return impl_->source != nullptr; }

bool Tffmpegvideo::picture(Tpicture& known) {
  std::lock_guard guard(impl_->picturelock);
  const Tpicture& n = impl_->newest;
  if (n.serial == known.serial || n.pixels.empty()) return false;
  known = n;
  return true;
}

Tplaystats Tffmpegvideo::stats() const {
  std::lock_guard guard(impl_->lock);
  return impl_->stats;
}

void Tffmpegvideo::keeppictures(bool on) { impl_->keep.store(on); }
void Tffmpegvideo::pace(bool on) { impl_->paced.store(on); }

int decodememory(const std::uint8_t* data, std::size_t size, int maxframes) {
  quietlog();
  std::unique_ptr<Tsource> s = openmemory(data, size);
  if (s == nullptr) return -1;
  int frames = 0;
  Tpicture p;
  const auto onsound = [&](const AVFrame* a) { (void)s->convertsound(a); };
  while (frames < maxframes && s->nextpicture(onsound)) {
    (void)s->convertpicture(p);
    ++frames;
  }
  return frames;
}

}  // namespace vm::video
