#pragma once
// Owning wrappers for ALSA resources: a PCM handle, hardware and software parameter blocks, a
// simple mixer and a device-name hint list. Each frees its resource in its destructor.

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

namespace zalsa {

struct PcmCloser {
  void operator()(snd_pcm_t* p) const noexcept { snd_pcm_close(p); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* p) const noexcept { snd_pcm_hw_params_free(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

struct SwParamsFree {
  void operator()(snd_pcm_sw_params_t* p) const noexcept { snd_pcm_sw_params_free(p); }
};
using SwParams = std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree>;

struct MixerCloser {
  void operator()(snd_mixer_t* m) const noexcept { snd_mixer_close(m); }
};
using Mixer = std::unique_ptr<snd_mixer_t, MixerCloser>;

struct CtlCloser {
  void operator()(snd_ctl_t* c) const noexcept { snd_ctl_close(c); }
};
using Ctl = std::unique_ptr<snd_ctl_t, CtlCloser>;

struct CtlCardInfoFree {
  void operator()(snd_ctl_card_info_t* p) const noexcept { snd_ctl_card_info_free(p); }
};
using CtlCardInfo = std::unique_ptr<snd_ctl_card_info_t, CtlCardInfoFree>;

struct PcmInfoFree {
  void operator()(snd_pcm_info_t* p) const noexcept { snd_pcm_info_free(p); }
};
using PcmInfo = std::unique_ptr<snd_pcm_info_t, PcmInfoFree>;

struct OutputCloser {
  void operator()(snd_output_t* o) const noexcept { snd_output_close(o); }
};
using Output = std::unique_ptr<snd_output_t, OutputCloser>;

// The first line of what ALSA prints about an open PCM (its own description of the plugin or
// device at the top of the chain); empty when it cannot say.
inline std::string PcmDumpFirstLine(snd_pcm_t* pcm) {
  snd_output_t* o = nullptr;
  if (!pcm || snd_output_buffer_open(&o) < 0) return {};
  const Output out(o);
  if (snd_pcm_dump(pcm, out.get()) < 0) return {};
  char* text = nullptr;
  const size_t size = snd_output_buffer_string(out.get(), &text);
  const std::string all(text ? text : "", text ? size : 0);
  return all.substr(0, all.find('\n'));
}

// Opens a PCM; on failure returns null and the negative errno in *err.
inline Pcm OpenPcm(const std::string& name, snd_pcm_stream_t stream, int mode, int* err) {
  snd_pcm_t* p = nullptr;
  const int rc = snd_pcm_open(&p, name.c_str(), stream, mode);
  if (err) *err = rc;
  return Pcm(rc < 0 ? nullptr : p);
}

inline HwParams AllocHwParams() {
  snd_pcm_hw_params_t* p = nullptr;
  return HwParams(snd_pcm_hw_params_malloc(&p) < 0 ? nullptr : p);
}

inline SwParams AllocSwParams() {
  snd_pcm_sw_params_t* p = nullptr;
  return SwParams(snd_pcm_sw_params_malloc(&p) < 0 ? nullptr : p);
}

inline HwParams CopyHwParams(const snd_pcm_hw_params_t* src) {
  HwParams p = AllocHwParams();
  if (p) snd_pcm_hw_params_copy(p.get(), src);
  return p;
}

// The "hint" list of snd_device_name_hint; iterate with Begin()/Next.
class NameHints {
 public:
  NameHints(int card, const char* iface) {
    if (snd_device_name_hint(card, iface, &hints_) < 0) hints_ = nullptr;
  }
  ~NameHints() {
    if (hints_) snd_device_name_free_hint(hints_);
  }
  NameHints(const NameHints&) = delete;
  NameHints& operator=(const NameHints&) = delete;
  void** Begin() const { return hints_; }

  // A hint field ("NAME", "DESC", "IOID") as text; empty when missing.
  static std::string Get(const void* hint, const char* id) {
    char* v = snd_device_name_get_hint(hint, id);
    if (!v) return {};
    std::string s(v);
    free(v);  // the hint API hands out malloc'd text
    return s;
  }

 private:
  void** hints_ = nullptr;
};

}  // namespace zalsa
