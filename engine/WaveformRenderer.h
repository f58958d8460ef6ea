#pragma once
// The overview chart of a whole audio file held in memory: one pixel column per slice of the
// decoded audio, the left channel's peak drawn upward and the right channel's downward from the
// middle row. Also tells how many decoded bytes one column stands for.

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "AudioLibrary.h"
#include "TMemoryStream.h"

// One chart column: the peak levels of its slice, 0..32768.
class TSpeakingPeak {
 public:
  std::uint16_t RightLevel = 0;
  std::uint16_t LeftLevel = 0;
};

// How the level readings are spread over threads. The columns come out the same for every layout.
struct TWaveReadLayout {
  unsigned Threads = 0;             // 0: one per core; 1: the plain loop on the calling thread
  std::uint32_t ChunkReadings = 0;  // level readings per chunk; 0: chunks that shrink toward the end
  // With ChunkReadings 0, the smallest chunk; below 500 readings (10 s of audio) the seek ahead of
  // each chunk costs more than the thread gains.
  std::uint32_t MinChunkReadings = 500;
};

// How far a measuring on other threads has come, and the request to stop it, shared with the
// thread that waits for it. Stopping ends the measuring within a few hundred readings.
struct TWaveProgress {
  std::atomic<bool> Stop{false};
  std::atomic<std::uint64_t> DoneBytes{0};   // decoded bytes measured so far, roughly
  std::atomic<std::uint64_t> TotalBytes{0};  // of the columns asked for; 0 until known
};

// Thrown out of the measuring when its progress asked it to stop.
struct EWaveStopped {};

// One level reading as the column loop sees it: the reading, then whether the channel is still
// active and its byte position after the reading.
struct TLevelReading {
  std::uint32_t Level = 0;
  bool Active = false;
  std::uint64_t Position = 0;
};

// Measures the file in Stream, which it takes over and frees (none counts as a file that does not
// decode). Width is the number of columns, taken as 1 when less; BytesPerPixel is set to the decoded bytes
// per column, never less than 20 ms of audio (0 when the file does not decode). Record i of the result is
// column x = i.
// With Progress given, it is kept up to date, and a stop asked for there ends the measuring.
// \throws EWaveStopped when stopped
std::vector<TSpeakingPeak> ComputeWaveColumns(std::unique_ptr<TMemoryStream> Stream, int Width,
                                              std::int32_t& BytesPerPixel, TWaveReadLayout Layout = {},
                                              TWaveProgress* Progress = nullptr);

// The same over Channel, a decoding channel fresh at position 0 over the bytes of Data, both the
// caller's and only read: a file already opened to measure its length is not opened again. A scan
// waiting for the readings of Data's bytes gets them as above.
std::vector<TSpeakingPeak> ComputeWaveColumns(AudioLib::Handle Channel, const TMemoryStream& Data, int Width,
                                              std::int32_t& BytesPerPixel, TWaveReadLayout Layout = {},
                                              TWaveProgress* Progress = nullptr);

// Measures as above and draws the columns into Bitmap, which already has its final size: black
// fill, lime strokes, a black row between the halves.
void DrawWaveform(std::unique_ptr<TMemoryStream> Stream, int Width, std::int32_t& BytesPerPixel,
                  QImage& Bitmap, TWaveProgress* Progress = nullptr);

// The same over Channel and Data as in ComputeWaveColumns above; every pixel of Bitmap is written,
// whatever it held. Twin, when given, of Bitmap's size and format, gets the same pixels in the
// same pass: a second bitmap of the chart without a copy after it.
void DrawWaveform(AudioLib::Handle Channel, const TMemoryStream& Data, int Width, std::int32_t& BytesPerPixel,
                  QImage& Bitmap, QImage* Twin = nullptr, TWaveProgress* Progress = nullptr);

// Every level reading of the file in Stream, first to last, taken in chunks as the measuring takes
// them (Stream is only read). None when the file does not decode, has more than one reading but
// too few for two chunks, or a chunk did not follow the straight pattern of whole readings: the
// measuring then takes the plain loop.
std::optional<std::vector<TLevelReading>> ReadLevelsInChunks(const TMemoryStream& Stream,
                                                             TWaveReadLayout Layout);

// The same for the decoding channel Channel, fresh at position 0 (Layout.Threads 0: the cores the
// process may use), which it leaves after the last reading. None, with the channel back at 0, when
// the file has too few readings for two chunks, a chunk did not follow the straight pattern, the
// channel is a module's, or Stop was set at a chunk: the caller then reads on its own.
std::optional<std::vector<TLevelReading>> ReadLevelsInChunks(AudioLib::Handle Channel, TWaveReadLayout Layout,
                                                             const std::atomic<bool>* Stop = nullptr);

// The column loop over readings taken in order from the start of the audio, with quiet files
// scaled up. Reads until a reading's column reaches Width or the channel is no longer active;
// a sequence that ends before that ends the loop as an inactive reading would.
std::vector<TSpeakingPeak> ColumnsFromReadings(const std::vector<TLevelReading>& Readings, int Width,
                                               std::int32_t BytesPerPixel);

// A level scan that waits for the readings of the file it would decode, offered to the chart: the
// chart and the scan read the same 20 ms levels, so a file that is opened for both is decoded once.
// The next chart measured over bytes equal to the offer's takes it, records every reading it takes
// and those to the end of the audio, and hands them over. Any thread.
class TLevelOffer {
 public:
  // Offers the readings of the Size bytes at Data, which must stay unchanged while it is offered.
  TLevelOffer(const std::uint8_t* Data, std::size_t Size);
  ~TLevelOffer();  // withdraws it; a chart that took it then hands its readings to no one
  TLevelOffer(const TLevelOffer&) = delete;
  TLevelOffer& operator=(const TLevelOffer&) = delete;

  // Waits up to Grace for a chart to take the offer, then for its readings, first to last (the last
  // one after the audio's end); none when no chart took it in time, the chart could not give them,
  // or Stop was set (looked at every few ms). Then the offer is withdrawn.
  std::optional<std::vector<TLevelReading>> Wait(std::chrono::milliseconds Grace,
                                                 const std::atomic<bool>* Stop = nullptr);

  struct TState;

 private:
  std::shared_ptr<TState> state_;
};
