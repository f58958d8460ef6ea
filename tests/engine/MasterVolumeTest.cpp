// The master volume on the test sound server's default sink: levels in and out, mute and name,
// and what happens without a server, without a sink, or when the server refuses a change.
// Restores the sink as it found it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pulse/introspect.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DecodeTestSupport.h"
#include "PlaybackTestSupport.h"
#include "TAUDIODevice.h"

namespace {

// While set, the setters below ask the server to change a sink that does not exist, which it
// refuses as it would a sink that went away.
std::atomic<bool> g_refuseChanges{false};
constexpr char kNoSuchSink[] = "brevanto_no_such_sink";

template <class Function>
Function NextDefinition(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The test binary's own definitions of libpulse's two setters, ahead of the library's: they pass
// every call on to it, with the sink's name replaced while changes are to be refused.
extern "C" pa_operation* pa_context_set_sink_volume_by_name(pa_context* c, const char* name,
                                                            const pa_cvolume* volume,
                                                            pa_context_success_cb_t cb, void* userdata) {
  static const auto next = NextDefinition<pa_operation* (*)(pa_context*, const char*, const pa_cvolume*,
                                                            pa_context_success_cb_t, void*)>(__func__);
  return next(c, g_refuseChanges ? kNoSuchSink : name, volume, cb, userdata);
}

extern "C" pa_operation* pa_context_set_sink_mute_by_name(pa_context* c, const char* name, int mute,
                                                          pa_context_success_cb_t cb, void* userdata) {
  static const auto next =
      NextDefinition<pa_operation* (*)(pa_context*, const char*, int, pa_context_success_cb_t, void*)>(
          __func__);
  return next(c, g_refuseChanges ? kNoSuchSink : name, mute, cb, userdata);
}

namespace {

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The default sink's volume of its first channel, as the server itself reports it
// ("Volume: front-left: 32769 /  50% / ...").
std::string ServerVolume() {
  const std::string out = Output("pactl get-sink-volume @DEFAULT_SINK@ 2>/dev/null");
  const auto slash = out.find('/');
  const auto colon = out.rfind(':', slash);
  if (colon == std::string::npos || slash == std::string::npos) return out;
  std::string value = out.substr(colon + 1, slash - colon - 1);
  value.erase(0, value.find_first_not_of(' '));
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

// Points PULSE_SERVER elsewhere for one scope.
class ServerAddress {
 public:
  explicit ServerAddress(const std::string& address) {
    if (const char* old = std::getenv("PULSE_SERVER")) saved_ = old, had_ = true;
    ::setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~ServerAddress() {
    if (had_)
      ::setenv("PULSE_SERVER", saved_.c_str(), 1);
    else
      ::unsetenv("PULSE_SERVER");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

class MasterVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr)
      GTEST_SKIP() << "no test sound server (scripts/test starts one)";
    TAUDIODevice device;
    volume_ = device.GetLineValue(0);
    mute_ = device.GetLineValue(1);
  }
  void TearDown() override {
    if (std::getenv("PULSE_SERVER") == nullptr) return;
    TAUDIODevice device;
    device.SetLineValue(volume_, 0);
    device.SetLineValue(mute_, 1);
  }
  std::uint16_t volume_ = 0;
  std::uint16_t mute_ = 0;
};

TEST_F(MasterVolumeTest, LevelsRoundTripThroughTheSink) {
  struct Case {
    float level;
    std::uint16_t value;  // the line value it becomes
    const char* server;   // the sink's own volume (PA_VOLUME_NORM is 65536)
  };
  const Case cases[] = {
      {0.0f, 0, "0"}, {0.5f, 32768, "32769"}, {1.0f, 65535, "65536"}, {0.25f, 16384, "16384"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    SetMasterVolume(c.level);
    TAUDIODevice device;
    EXPECT_EQ(device.GetLineVolume(), c.value);
    EXPECT_EQ(ServerVolume(), c.server);
    EXPECT_FLOAT_EQ(GetMasterVolume(), static_cast<float>(c.value / 65535.0));
  }
  SetMasterVolume(0.5f);
  EXPECT_NEAR(GetMasterVolume(), 0.500008f, 1e-6f);
  SetMasterVolume(1.0f);
  EXPECT_EQ(GetMasterVolume(), 1.0f);
}

TEST_F(MasterVolumeTest, LevelsOutsideTheRangeChangeNothing) {
  SetMasterVolume(0.5f);
  for (float level :
       {1.01f, -0.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SetMasterVolume(level);
    TAUDIODevice device;
    EXPECT_EQ(device.GetLineVolume(), 32768) << level;
  }
}

// The server lets a sink go beyond 100 %, which has no line value: it reads as full, not wrapped
// around to a low one, also when only one channel is above.
TEST_F(MasterVolumeTest, ASinkAboveFullReadsFull) {
  for (const char* volume : {"65537", "150%", "100% 200%", "0 65600"}) {
    SCOPED_TRACE(volume);
    ASSERT_EQ(std::system((std::string("pactl set-sink-volume @DEFAULT_SINK@ ") + volume).c_str()), 0);
    TAUDIODevice device;
    EXPECT_EQ(device.GetLineVolume(), 65535);
    EXPECT_EQ(GetMasterVolume(), 1.0f);
  }
}

TEST_F(MasterVolumeTest, MuteAndNameOfTheLine) {
  TAUDIODevice device;
  EXPECT_EQ(device.SetLineValue(1, 1), 0u);
  EXPECT_EQ(device.GetLineValue(1), 1);
  EXPECT_EQ(Output("pactl get-sink-mute @DEFAULT_SINK@"), "Mute: yes\n");
  device.SetLineValue(0, 1);
  EXPECT_EQ(device.GetLineValue(1), 0);

  EXPECT_EQ(device.GetLineValue(2), 0);
  EXPECT_NE(device.LineName, " ");
  EXPECT_NE(Output("pactl list sinks").find("Description: " + device.LineName + "\n"), std::string::npos)
      << device.LineName;
  EXPECT_EQ(device.SetLineValue(7, 2), 1u);  // names are not written
  device.GetLineValue(0);
  EXPECT_EQ(device.LineName, " ");  // every read starts from one space
}

// A change the server refuses is reported: the setters raise, and the line keeps its value.
TEST_F(MasterVolumeTest, ARefusedChangeRaises) {
  SetMasterVolume(0.5f);
  TAUDIODevice device;
  device.SetLineValue(0, 1);
  g_refuseChanges = true;
  for (int selector : {0, 1}) {
    try {
      device.SetLineValue(selector == 0 ? 16384 : 1, selector);
      ADD_FAILURE() << "no error for selector " << selector;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Set Control Details Error! ");
    }
  }
  EXPECT_THROW(SetMasterVolume(0.25f), std::runtime_error);
  g_refuseChanges = false;
  EXPECT_EQ(device.GetLineVolume(), 32768);
  EXPECT_EQ(device.GetLineValue(1), 0);
}

TEST_F(MasterVolumeTest, OnlyTheMasterLineExists) {
  SetMasterVolume(0.5f);
  for (std::uint8_t kind = 1; kind <= 4; ++kind) {
    TAUDIODevice device;
    device.LineKind = kind;
    EXPECT_EQ(device.GetLineValue(0), 0);
    EXPECT_EQ(device.GetLineValue(2), 0);
    EXPECT_EQ(device.LineName, " ");
    EXPECT_EQ(device.SetLineValue(0, 0), 0u);
  }
  EXPECT_EQ(TAUDIODevice().GetLineVolume(), 32768);
}

TEST_F(MasterVolumeTest, SelectorsWithoutAControlRaise) {
  TAUDIODevice device;
  for (int selector : {3, -1}) {
    try {
      device.GetLineValue(selector);
      ADD_FAILURE() << "no error for selector " << selector;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Get Control Line Information Error! ");
    }
    EXPECT_THROW(device.SetLineValue(0, selector), std::runtime_error);
  }
}

TEST_F(MasterVolumeTest, CompanionCommandReadsAndSets) {
  using decodetest::RunCli;
  EXPECT_EQ(RunCli("volume 0.5").status, 0);
  EXPECT_EQ(RunCli("volume").out, "0.5000076\n");  // 32768 / 65535, the shortest text of the float
  EXPECT_EQ(RunCli("volume 1.5").status, 0);       // ignored
  EXPECT_EQ(RunCli("volume -0.25").status, 0);
  EXPECT_EQ(RunCli("volume").out, "0.5000076\n");
  EXPECT_EQ(RunCli("volume 1").status, 0);
  EXPECT_EQ(RunCli("volume").out, "1\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"volume", "loud"}, {"volume", "0.5x"}, {"volume", ""}, {"volume", "0.1", "0.2"}}) {
    const auto run = testsupport::RunCli(args);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_NE(run.err.find("Usage: brevanto-cli volume"), std::string::npos) << run.err;
  }
}

// Without a server, or with one that has no sink, there is no volume to read or set: the command
// fails with one line instead of printing the media object's neutral 0 or changing nothing.
TEST(MasterVolumeNoLineTest, CompanionCommandFailsWithoutALine) {
  std::vector<std::pair<std::string, std::string>> servers = {
      {"unix:/nonexistent/brevanto/native", "no sound server answers"}};
  std::unique_ptr<playback_test::PrivateServer> sinkless;
  if (std::system("command -v pulseaudio >/dev/null 2>&1") == 0) {
    sinkless = std::make_unique<playback_test::PrivateServer>(false);
    ASSERT_TRUE(sinkless->Started());
    servers.emplace_back(sinkless->Address(), "the sound server has no default sink");
  }
  for (const auto& [address, told] : servers) {
    ServerAddress server(address);
    for (const char* args : {"volume", "volume 0.3"}) {
      const auto run = decodetest::RunCli(args);
      EXPECT_EQ(run.status, 1) << address << " " << args;
      EXPECT_EQ(run.out, "") << address << " " << args;
      EXPECT_EQ(run.err, "brevanto-cli volume: " + told + "\n") << address << " " << args;
    }
  }
}

// No server and a server without any sink: no line, so 0 and no change, without an error.
TEST(MasterVolumeNoLineTest, NoServerOrNoSinkReadsZero) {
  std::vector<std::string> addresses = {"unix:/nonexistent/brevanto/native"};
  std::unique_ptr<playback_test::PrivateServer> sinkless;
  if (std::system("command -v pulseaudio >/dev/null 2>&1") == 0) {
    sinkless = std::make_unique<playback_test::PrivateServer>(false);
    ASSERT_TRUE(sinkless->Started());
    addresses.push_back(sinkless->Address());
  }
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    ServerAddress server(address);
    EXPECT_EQ(GetMasterVolume(), 0.0f);
    EXPECT_NO_THROW(SetMasterVolume(0.5f));
    TAUDIODevice device;
    EXPECT_EQ(device.GetLineValue(2), 0);
    EXPECT_EQ(device.LineName, " ");
    EXPECT_EQ(device.GetLineValue(1), 0);
    EXPECT_NO_THROW(device.SetLineValue(1, 1));
  }
}

}  // namespace
