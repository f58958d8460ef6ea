#pragma once
// Owns one handle of the audio layer and frees it (StreamFree) when it goes, so an early return or
// an exception never leaves a stream behind. Move-only; 0 is the empty handle.

#include <utility>

#include "AudioLibrary.h"

class TAudioHandle {
 public:
  TAudioHandle() = default;
  explicit TAudioHandle(AudioLib::Handle handle) : handle_(handle) {}
  ~TAudioHandle() { Reset(); }

  TAudioHandle(TAudioHandle&& other) noexcept : handle_(other.Release()) {}
  TAudioHandle& operator=(TAudioHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TAudioHandle(const TAudioHandle&) = delete;
  TAudioHandle& operator=(const TAudioHandle&) = delete;

  AudioLib::Handle Get() const { return handle_; }
  explicit operator bool() const { return handle_ != 0; }

  // Gives the handle up without freeing it; the caller frees it.
  AudioLib::Handle Release() { return std::exchange(handle_, 0); }
  // Frees the handle held (unless it is the one handed in) and holds handle instead.
  void Reset(AudioLib::Handle handle = 0) {
    const AudioLib::Handle old = std::exchange(handle_, handle);
    if (old != 0 && old != handle) AudioLib::StreamFree(old);
  }

 private:
  AudioLib::Handle handle_ = 0;
};
