/*
 * Turns a channel's byte counts into whole milliseconds, and a fixed 20 ms into bytes, by way of
 * seconds.
 */
#include "ChannelTimes.h"

#include <cmath>

namespace AudioLib {

std::int32_t ChannelBytesToMs(Handle Channel, std::uint64_t Bytes) {
  const double ms = ChannelBytes2Seconds(Channel, Bytes) * 1000;
  // Negated so that NaN, which fails every comparison, gives 0 too.
  if (!(std::fabs(ms) < 2147483648.0)) return 0;  // keeps the cast defined
  return static_cast<std::int32_t>(ms);
}

std::int32_t ChannelLengthMs(Handle Channel) {
  return ChannelBytesToMs(Channel, ChannelGetLength(Channel, kPosByte));
}

std::uint32_t ChannelStepBytes(Handle Channel) {
  return static_cast<std::uint32_t>(ChannelSeconds2Bytes(Channel, 0.02));
}

}  // namespace AudioLib
