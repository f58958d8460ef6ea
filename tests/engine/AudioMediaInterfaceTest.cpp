// The media object's interface: its virtual-table slots, QueryInterface, AddRef and Release, its
// identifiers, the neutral results of an object that is not open, and the constructor's copies.
// Needs no sound server.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "IAudioMedia.h"
#include "MediaTestSupport.h"
#include "TAudioMedia.h"
#include "TMemoryStream.h"
#include "TTessaroTimer.h"

namespace {

std::string GuidText(const TGUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3,
                g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return text;
}

#if defined(__GNUC__) && !defined(_WIN32)
// On the Itanium C++ ABI a pointer to a virtual member function holds 1 + the slot's byte offset
// in the virtual table.
template <typename F, typename C>
std::ptrdiff_t VtableSlot(F C::*member) {
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  static_assert(sizeof raw == sizeof member);
  std::memcpy(&raw, &member, sizeof raw);
  if ((raw.ptr & 1) == 0) return -1;  // not virtual
  return static_cast<std::ptrdiff_t>((raw.ptr - 1) / sizeof(void*));
}

TEST(AudioMediaInterface, EveryOperationHasItsSlot) {
  struct Row {
    const char* name;
    std::ptrdiff_t slot;
    std::ptrdiff_t expected;
  };
#define AT_SLOT(op, n) \
  Row { #op, VtableSlot(&IAudioMedia::op), n }
  const Row rows[] = {
      AT_SLOT(QueryInterface, 0),
      AT_SLOT(AddRef, 1),
      AT_SLOT(Release, 2),
      AT_SLOT(Open, 3),
      AT_SLOT(PlayFromStart, 4),
      AT_SLOT(Play, 5),
      AT_SLOT(TogglePause, 6),
      AT_SLOT(Stop, 7),
      AT_SLOT(Reserved8, 8),
      AT_SLOT(ReplaySentence, 9),
      AT_SLOT(PreviousSentence, 10),
      AT_SLOT(NextSentence, 11),
      AT_SLOT(SetPositionMs, 12),
      AT_SLOT(CycleABRepeat, 13),
      AT_SLOT(JumpToNinth, 14),
      AT_SLOT(GetLoop, 15),
      AT_SLOT(SetLoop, 16),
      AT_SLOT(GetABStartMs, 17),
      AT_SLOT(GetABEndMs, 18),
      AT_SLOT(GetLengthMs, 19),
      AT_SLOT(GetPositionMs, 20),
      AT_SLOT(Reserved21, 21),
      AT_SLOT(GetNinthMs, 22),
      AT_SLOT(GetSentenceRepeat, 23),
      AT_SLOT(SetSentenceRepeat, 24),
      AT_SLOT(GetPlayState, 25),
      AT_SLOT(GetABState, 26),
      AT_SLOT(GetOnUpdate, 27),
      AT_SLOT(GetCurrentText, 28),
      AT_SLOT(GetVolume, 29),
      AT_SLOT(SetVolume, 30),
      AT_SLOT(SetOnUpdate, 31),
      AT_SLOT(GetFrequency, 32),
      AT_SLOT(SetSpeedStep, 33),
      AT_SLOT(Reserved34, 34),
      AT_SLOT(Reserved35, 35),
      AT_SLOT(IsTextShown, 36),
      AT_SLOT(SetTextShown, 37),
      AT_SLOT(Reserved38, 38),
      AT_SLOT(ExportSegment, 39),
  };
#undef AT_SLOT
  for (const Row& row : rows) EXPECT_EQ(row.slot, row.expected) << row.name;
}

// The table the object really carries: calls through raw slots of the interface pointer that
// QueryInterface hands out reach the operations of those slots.
TEST(AudioMediaInterface, RawSlotsOfTheObjectReachTheirOperations) {
  TAudioMedia media;
  void* obj = nullptr;
  ASSERT_EQ(media.QueryInterface(IID_IAudioMedia, &obj), S_OK);
  auto* const* vtable = *static_cast<void* const* const*>(obj);
  using IntFn = std::int32_t (*)(void*);
  using RefFn = std::uint32_t (*)(void*);
  EXPECT_EQ(reinterpret_cast<RefFn>(vtable[1])(obj), 2u);
  EXPECT_EQ(reinterpret_cast<RefFn>(vtable[2])(obj), 200u);
  EXPECT_EQ(reinterpret_cast<IntFn>(vtable[3])(obj), 0);  // Open without data
  EXPECT_EQ(reinterpret_cast<IntFn>(vtable[21])(obj), 0);
  EXPECT_EQ(reinterpret_cast<IntFn>(vtable[32])(obj), 44100);
  EXPECT_EQ(reinterpret_cast<IntFn>(vtable[34])(obj), 10);
  EXPECT_EQ(reinterpret_cast<IntFn>(vtable[38])(obj), 0);
  using SetLoopFn = void (*)(void*, bool);
  reinterpret_cast<SetLoopFn>(vtable[16])(obj, true);
  EXPECT_TRUE(media.GetLoop());
  using QueryFn = HRESULT (*)(void*, const TGUID&, void**);
  void* unknown = nullptr;
  EXPECT_EQ(reinterpret_cast<QueryFn>(vtable[0])(obj, IID_IUnknown, &unknown), S_OK);
  EXPECT_NE(unknown, nullptr);
}
#endif

TEST(AudioMediaInterface, Identifiers) {
  EXPECT_EQ(GuidText(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(GuidText(IID_IAudioMedia), "{64E0E1E7-729B-4293-BCD6-7C4866734DE5}");
}

TEST(AudioMediaInterface, QueryInterfaceGivesBothInterfacesAndRefusesOthers) {
  TAudioMedia media;
  void* obj = reinterpret_cast<void*>(1);
  ASSERT_EQ(media.QueryInterface(IID_IAudioMedia, &obj), S_OK);
  EXPECT_EQ(obj, static_cast<IAudioMedia*>(&media));
  auto* iface = static_cast<IAudioMedia*>(obj);

  void* unknown = nullptr;
  EXPECT_EQ(iface->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_NE(unknown, nullptr);
  void* again = nullptr;
  EXPECT_EQ(static_cast<IUnknown*>(unknown)->QueryInterface(IID_IAudioMedia, &again), S_OK);
  EXPECT_EQ(again, obj);

  TGUID other = IID_IAudioMedia;
  other.D4[7] ^= 1;
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(iface->QueryInterface(other, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(E_NOINTERFACE), 0x80004002u);

  TMyInterfacedObject plain;
  none = reinterpret_cast<void*>(1);
  EXPECT_EQ(plain.QueryInterface(IID_IAudioMedia, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST(AudioMediaInterface, AddRefAndReleaseCountNothingAndFreeNothing) {
  auto media = std::make_unique<TAudioMedia>();
  IAudioMedia* iface = media.get();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(iface->AddRef(), 2u);
    ASSERT_EQ(iface->Release(), 200u);
    ASSERT_EQ(iface->Release(), 200u);
  }
  EXPECT_EQ(iface->Reserved34(), 10);  // still alive: only its owner frees it
  media.reset();
}

TEST(AudioMediaInterface, AnObjectThatIsNotOpenGivesNeutralResults) {
  // Has data, but Open was never called.
  auto media = mediatest::MakeMedia("mpeg1_l3_mono_44k_10s.mp3");
  media->Play();
  media->PlayFromStart(0);
  media->TogglePause();
  media->SetPositionMs(100);
  media->CycleABRepeat();
  media->SetSentenceRepeat(true);
  media->ReplaySentence();
  media->NextSentence();
  media->JumpToNinth(5);
  media->SetSpeedStep(12);
  media->SetTextShown(true, false);
  media->SetBytePosition(1000);
  media->Stop();
  EXPECT_EQ(media->GetLengthMs(), 0);
  EXPECT_EQ(media->GetPositionMs(), 0);
  EXPECT_EQ(media->GetNinthMs(), 0);
  EXPECT_EQ(media->GetPlayState(), 2);
  EXPECT_EQ(media->GetFrequency(), 44100);
  EXPECT_TRUE(media->IsTextShown(true));
  EXPECT_TRUE(media->IsTextShown(false));
  EXPECT_TRUE(media->GetLyrics().ShowAll());
  EXPECT_EQ(media->BytesToMs(88200), 0);
  EXPECT_EQ(media->GetBytePosition(), 0);
  EXPECT_EQ(media->GetABState(), 0);
  EXPECT_FALSE(media->GetSentenceRepeat());
  EXPECT_FALSE(media->GetTimer().GetEnabled());
  EXPECT_EQ(media->GetTimer().GetInterval(), 200u);
  EXPECT_FALSE(media->GetTimer().IsRunning());
  EXPECT_EQ(media->GetChannel(), 0u);
  EXPECT_EQ(media->GetCurrentText(), "");
  // Loop is stored, never applied to a channel that does not exist.
  media->SetLoop(true);
  EXPECT_TRUE(media->GetLoop());
}

TEST(AudioMediaInterface, OpenWithoutDataDoesNothing) {
  TAudioMedia media;
  EXPECT_EQ(media.Open(), 0);
  EXPECT_EQ(media.GetChannel(), 0u);
  EXPECT_EQ(media.GetLengthMs(), 0);
  EXPECT_FALSE(media.IsScanning());
}

// No sound server (this binary never starts the output): Open keeps a playback stream of 0 and
// stays open; what reads the stream's state gives its neutral value.
TEST(AudioMediaInterface, OpenWithoutASoundServer) {
  auto media = mediatest::MakeMedia("speech_long_pauses.mp3");
  EXPECT_EQ(media->Open(), 0);
  EXPECT_EQ(media->GetChannel(), 0u);
  EXPECT_EQ(media->GetPlayState(), 2);
  EXPECT_EQ(media->GetFrequency(), 44100);  // the rate cannot be read
  EXPECT_EQ(media->GetPositionMs(), 0);
  media->Play();
  EXPECT_TRUE(media->GetTimer().IsRunning());
  media->Stop();
  // The scan measures the decoding stream instead and finds the three sentences all the same.
  ASSERT_TRUE(mediatest::WaitUntil([&] { return !media->IsScanning(); }, 20000));
  EXPECT_EQ(media->GetLyrics().Count(), 3);
}

TEST(AudioMediaInterface, ConstructorReadsBothStreamsFromTheirStart) {
  const std::vector<std::uint8_t> audio = mediatest::ReadFixture("mpeg1_l3_mono_44k_10s.mp3");
  auto audioStream = std::make_unique<TMemoryStream>(audio);
  audioStream->Seek(1000);
  const std::string lrc = "[ti:Title]\n[00:01.00]one\n[00:03.00]two\n";
  auto lyricStream = std::make_unique<TMemoryStream>(lrc.data(), lrc.size());
  lyricStream->Seek(static_cast<std::int64_t>(lrc.size()));
  TAudioMedia media(std::move(audioStream), std::move(lyricStream));
  ASSERT_EQ(media.GetLyrics().Count(), 2);
  EXPECT_EQ(media.GetLyrics().GetItem(1).Text, "two");
  EXPECT_EQ(media.GetLyrics().Info.Title, "Title");

  // The window's copy for the renderer: every byte, whatever the source's position.
  TMemoryStream source(audio);
  source.Seek(500);
  const std::unique_ptr<TMemoryStream> copy = CopyToMemoryStream(source);
  EXPECT_EQ(copy->Bytes(), audio);
}

}  // namespace
