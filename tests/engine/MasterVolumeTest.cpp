// The master volume on the test sound server's default sink: levels in and out, mute and name,
// and what happens without a server or without a sink. Restores the sink as it found it.

#include <gtest/gtest.h>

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
  ServerAddress none("unix:/nonexistent/brevanto/native");
  const auto run = RunCli("volume");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "0\n");
  EXPECT_EQ(RunCli("volume 0.3").status, 0);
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
