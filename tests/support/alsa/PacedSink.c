/* An ALSA playback device of the tests' own, in place of a DAC of any rate and format: an ioplug
 * PCM that takes interleaved 16-, 24- and 32-bit and float samples at 8 kHz to 768 kHz, plays
 * them at the pace of the monotonic clock and counts its under-runs. An under-run is a gap in the
 * sound: the buffer ran empty while the stream ran and more audio came after it (the buffer
 * running out at the end of the music is none). The device plays silence through a gap, as a
 * sound server does, and goes on with what comes next.
 *
 * Defined in an ALSA configuration (a private .asoundrc):
 *   pcm_type.zelvo_paced { lib "<build>/lib/libasound_module_pcm_zelvo_paced.so" }
 *   pcm.!default { type zelvo_paced  report "<file>"  hint.description "Paced test device" }
 * Each close adds a line "underruns N frames M starts S longest L" to the report file: the
 * under-runs, the frames played, the stream's starts and the longest gap in microseconds since that
 * open (a program may open it more than once); before it a line "gap FROM TO" for each of the
 * open's first gaps, from the moment the buffer ran empty to the write after it, in nanoseconds of
 * the monotonic clock (a benchmark lays them beside the times its machine stood still). */

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  char* report;
  int timer;              /* ticks once a period while the device is configured */
  int running;            /* the playhead moves */
  int64_t startNs;        /* clock time the playhead last moved from */
  uint64_t startPos;      /* the playhead then, in frames since the prepare */
  uint64_t written;       /* frames taken since the prepare */
  uint64_t pos;           /* the playhead: frames played since the prepare */
  uint64_t reported;      /* the playhead as last told to ALSA */
  int starved;            /* the buffer ran empty while running */
  int64_t starvedNs;      /* clock time the buffer ran empty */
  int64_t longestGapNs;
  unsigned long underruns;
  uint64_t played;        /* frames played since the open */
  unsigned long starts;
  int64_t gaps[64][2]; /* the first gaps: from, to */
  unsigned gapCount;
} PacedSink;

static int64_t NowNs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static void WriteReport(const PacedSink* s) {
  if (!s->report) return;
  FILE* f = fopen(s->report, "a");
  if (!f) return;
  for (unsigned i = 0; i < s->gapCount; ++i)
    fprintf(f, "gap %lld %lld\n", (long long)s->gaps[i][0], (long long)s->gaps[i][1]);
  fprintf(f, "underruns %lu frames %llu starts %lu longest %lld\n", s->underruns,
          (unsigned long long)s->played, s->starts, (long long)(s->longestGapNs / 1000));
  fclose(f);
}

/* Moves the playhead to now: it never passes what was written; reaching past it is a gap. */
static void Advance(PacedSink* s) {
  if (!s->running || s->io.rate == 0) return;
  const int64_t now = NowNs();
  const uint64_t due = s->startPos + (uint64_t)((now - s->startNs) * (__int128)s->io.rate / 1000000000);
  uint64_t to = due;
  if (due > s->written) {
    to = s->written;
    if (!s->starved)
      s->starvedNs = s->startNs + (int64_t)((s->written - s->startPos) * (__int128)1000000000 /
                                            s->io.rate);
    s->starved = 1;
    /* The playhead waits at the end of the data: what comes later plays from its arrival. */
    s->startPos = s->written;
    s->startNs = now;
  }
  if (to > s->pos) {
    s->played += to - s->pos;
    s->pos = to;
  }
}

static int PacedStart(snd_pcm_ioplug_t* io) {
  PacedSink* s = io->private_data;
  s->running = 1;
  s->startNs = NowNs();
  s->startPos = s->pos;
  s->starved = 0;
  ++s->starts;
  return 0;
}

static int PacedStop(snd_pcm_ioplug_t* io) {
  PacedSink* s = io->private_data;
  Advance(s);
  s->running = 0;
  return 0;
}

static int PacedPause(snd_pcm_ioplug_t* io, int enable) {
  PacedSink* s = io->private_data;
  if (enable) {
    Advance(s);
    s->running = 0;
  } else {
    s->running = 1;
    s->startNs = NowNs();
    s->startPos = s->pos;
    s->starved = 0;
  }
  return 0;
}

static snd_pcm_sframes_t PacedPointer(snd_pcm_ioplug_t* io) {
  PacedSink* s = io->private_data;
  uint64_t value = 0;
  while (read(s->timer, &value, sizeof value) > 0) {
  }
  Advance(s);
  /* ALSA reads the position modulo the buffer: a whole buffer in one step would read as none, so
   * the step stops a frame short and the rest comes at the next call. */
  uint64_t told = s->pos;
  if (told - s->reported >= io->buffer_size) told = s->reported + io->buffer_size - 1;
  s->reported = told;
  return (snd_pcm_sframes_t)(told % io->buffer_size);
}

static snd_pcm_sframes_t PacedTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  (void)areas;
  (void)offset;
  PacedSink* s = io->private_data;
  Advance(s);
  if (s->starved && s->running && size > 0) {
    const int64_t now = NowNs();
    ++s->underruns;
    if (now - s->starvedNs > s->longestGapNs) s->longestGapNs = now - s->starvedNs;
    if (s->gapCount < sizeof s->gaps / sizeof s->gaps[0]) {
      s->gaps[s->gapCount][0] = s->starvedNs;
      s->gaps[s->gapCount][1] = now;
      ++s->gapCount;
    }
  }
  s->starved = 0;
  s->written += size;
  return (snd_pcm_sframes_t)size;
}

static int PacedPrepare(snd_pcm_ioplug_t* io) {
  PacedSink* s = io->private_data;
  s->running = 0;
  s->written = 0;
  s->pos = 0;
  s->reported = 0;
  s->starved = 0;
  return 0;
}

static int PacedHwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* params) {
  (void)params;
  PacedSink* s = io->private_data;
  const uint64_t periodNs = (uint64_t)io->period_size * 1000000000 / (io->rate ? io->rate : 1);
  struct itimerspec tick;
  memset(&tick, 0, sizeof tick);
  tick.it_interval.tv_sec = (time_t)(periodNs / 1000000000);
  tick.it_interval.tv_nsec = (long)(periodNs % 1000000000);
  tick.it_value = tick.it_interval;
  return timerfd_settime(s->timer, 0, &tick, NULL) < 0 ? -errno : 0;
}

static int PacedPollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfds, unsigned int nfds,
                            unsigned short* revents) {
  (void)pfds;
  (void)nfds;
  PacedSink* s = io->private_data;
  PacedPointer(io);
  const uint64_t queued = s->written - s->pos;
  *revents = queued + io->period_size <= io->buffer_size ? POLLOUT : 0;
  return 0;
}

static int PacedClose(snd_pcm_ioplug_t* io) {
  PacedSink* s = io->private_data;
  Advance(s);
  WriteReport(s);
  close(s->timer);
  free(s->report);
  free(s);
  return 0;
}

static const snd_pcm_ioplug_callback_t kCallbacks = {
    .start = PacedStart,
    .stop = PacedStop,
    .pointer = PacedPointer,
    .transfer = PacedTransfer,
    .close = PacedClose,
    .hw_params = PacedHwParams,
    .prepare = PacedPrepare,
    .pause = PacedPause,
    .poll_revents = PacedPollRevents,
};

static int SetConstraints(snd_pcm_ioplug_t* io) {
  static const unsigned int kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int kFormats[] = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_3LE,
                                          SND_PCM_FORMAT_S24_LE, SND_PCM_FORMAT_S32_LE,
                                          SND_PCM_FORMAT_FLOAT_LE};
  int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess);
  if (err >= 0)
    err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT,
                                        sizeof kFormats / sizeof kFormats[0], kFormats);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 768000);
  if (err >= 0)
    err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 4 << 20);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
  if (err >= 0)
    err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 64 << 20);
  return err;
}

SND_PCM_PLUGIN_DEFINE_FUNC(zelvo_paced) {
  (void)root;
  const char* report = NULL;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = NULL;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
      continue;
    if (strcmp(id, "report") == 0 && snd_config_get_string(n, &report) >= 0) continue;
    SNDERR("Unknown field %s", id);
    return -EINVAL;
  }
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  PacedSink* s = calloc(1, sizeof *s);
  if (!s) return -ENOMEM;
  s->report = report ? strdup(report) : NULL;
  s->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (s->timer < 0) {
    free(s->report);
    free(s);
    return -errno;
  }
  s->io.version = SND_PCM_IOPLUG_VERSION;
  s->io.name = "Paced test device";
  s->io.callback = &kCallbacks;
  s->io.private_data = s;
  s->io.poll_fd = s->timer;
  s->io.poll_events = POLLIN;
  s->io.mmap_rw = 0;
  int err = snd_pcm_ioplug_create(&s->io, name, stream, mode);
  if (err < 0) {
    close(s->timer);
    free(s->report);
    free(s);
    return err;
  }
  err = SetConstraints(&s->io);
  if (err < 0) {
    snd_pcm_ioplug_delete(&s->io);
    return err;
  }
  *pcmp = s->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(zelvo_paced);
