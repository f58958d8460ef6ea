// The level readings of a long file are taken on several threads: each takes chunks of readings
// starting at a reading boundary, where the layer's sample-exact seek gives the same samples, and
// so the same readings, as a decode from the start. The column loop then runs over them in order
// exactly as it runs over live readings. A chunk whose positions do not follow the straight
// reading pattern (a file that ends early or decodes badly) makes the whole file take the plain
// loop, so damaged files come out as they always did.

#include "WaveformRenderer.h"

#include <sched.h>

#include <QColor>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"

namespace {

constexpr std::uint16_t kQuietThreshold = 10922;  // a third of full scale
constexpr std::uint32_t kScaledPeak = 29768;
constexpr double kFullScale = 32768.0;
constexpr int kGapRows = 2;
constexpr std::uint32_t kNoColumn = 0xFFFFFFFFu;
constexpr unsigned kMaxThreads = 16;
constexpr unsigned kShareDivisor = 2;  // a chunk is at most 1 / (2 x threads) of the readings left
// Readings between two looks at a progress: rare enough to cost nothing, often enough that a stop
// is taken within a few milliseconds.
constexpr std::uint64_t kProgressReadings = 256;

bool StopAsked(const TWaveProgress* progress) {
  return progress != nullptr && progress->Stop.load(std::memory_order_relaxed);
}

TLevelReading ReadLevel(AudioLib::Handle channel) {
  TLevelReading r;
  r.Level = AudioLib::ChannelGetLevel(channel);
  r.Active = AudioLib::ChannelIsActive(channel) == AudioLib::kActivePlaying;
  if (r.Active) r.Position = AudioLib::ChannelGetPosition(channel, AudioLib::kPosByte);
  return r;
}

// The column loop; Next() gives the readings in order.
template <class NextReading>
std::vector<TSpeakingPeak> ColumnLoop(NextReading Next, int Width, std::int32_t BytesPerPixel) {
  std::vector<TSpeakingPeak> columns;
  std::uint32_t lastColumn = 0;
  std::uint16_t left = 0;
  std::uint16_t right = 0;
  std::uint16_t loudest = 0;
  for (;;) {
    const TLevelReading r = Next();
    const std::uint32_t level = r.Level == AudioLib::kLevelError ? 0 : r.Level;
    left = std::max<std::uint16_t>(left, static_cast<std::uint16_t>(level & 0xFFFF));
    right = std::max<std::uint16_t>(right, static_cast<std::uint16_t>(level >> 16));
    std::uint32_t column = kNoColumn;
    // BytesPerPixel is at least 20 ms of audio on any channel that is active.
    if (r.Active && BytesPerPixel != 0)
      column =
          static_cast<std::uint32_t>(static_cast<std::int64_t>(r.Position) / std::int64_t{BytesPerPixel});
    if (column > lastColumn) {
      loudest = std::max({loudest, left, right});
      TSpeakingPeak peak;
      peak.LeftLevel = left;
      peak.RightLevel = right;
      columns.push_back(peak);
      left = 0;
      right = 0;
      if (column >= static_cast<std::uint32_t>(Width)) break;
      lastColumn = column;
    }
  }
  if (loudest > 0 && loudest < kQuietThreshold) {
    const auto scale = [loudest](std::uint16_t level) {
      return static_cast<std::uint16_t>(
          std::nearbyint(static_cast<double>(std::uint32_t{level} * kScaledPeak) / loudest));
    };
    for (TSpeakingPeak& peak : columns) {
      peak.LeftLevel = scale(peak.LeftLevel);
      peak.RightLevel = scale(peak.RightLevel);
    }
  }
  return columns;
}

struct ParallelPlan {
  std::uint64_t length;    // decoded bytes
  std::uint64_t step;      // bytes per reading
  std::uint64_t readings;  // readings the loop needs, the first one included
  // Chunk c covers readings bounds[c] .. bounds[c + 1] - 1, over readings 1 .. readings - 1.
  std::vector<std::uint64_t> bounds;
  std::uint64_t Chunks() const { return bounds.size() - 1; }
};

// Equal chunks of the layout's size, or, with size 0, chunks that shrink as the work left does
// (each a share of what is left, down to the layout's smallest): large chunks keep the seeks few,
// and the small last ones keep threads that finish early from waiting long on the slowest.
std::vector<std::uint64_t> ChunkBounds(std::uint64_t Readings, const TWaveReadLayout& Layout) {
  std::vector<std::uint64_t> bounds{1};
  for (std::uint64_t first = 1; first < Readings;) {
    const std::uint64_t left = Readings - first;
    const std::uint64_t size =
        Layout.ChunkReadings != 0
            ? Layout.ChunkReadings
            : std::max<std::uint64_t>({1, Layout.MinChunkReadings, left / (kShareDivisor * Layout.Threads)});
    first += std::min(size, left);
    bounds.push_back(first);
  }
  return bounds;
}

// Takes the chunks it claims on Channel, or, with Own set, on a duplicate of Channel of its own;
// false when one of them does not follow the straight reading pattern.
bool ReadChunks(AudioLib::Handle Channel, bool Own, const ParallelPlan& plan,
                std::atomic<std::uint64_t>& nextChunk, std::atomic<bool>& failed,
                std::vector<TLevelReading>& readings, TWaveProgress* progress,
                const std::atomic<bool>* Stop) {
  // A duplicate reuses the channel's scan of every frame header, which opening would repeat.
  TAudioHandle own(Own ? AudioLib::ChannelDuplicateDecode(Channel) : 0);
  const AudioLib::Handle channel = Own ? own.Get() : Channel;
  bool ok = channel != 0;
  while (ok && !failed.load(std::memory_order_relaxed)) {
    const std::uint64_t c = nextChunk.fetch_add(1, std::memory_order_relaxed);
    if (c >= plan.Chunks()) break;
    const std::uint64_t first = plan.bounds[c];
    const std::uint64_t end = plan.bounds[c + 1];
    if (AudioLib::ChannelGetPosition(channel, AudioLib::kPosByte) != first * plan.step) {
      AudioLib::ChannelSetPosition(channel, first * plan.step, AudioLib::kPosByte);
      ok = AudioLib::ChannelGetPosition(channel, AudioLib::kPosByte) == first * plan.step;
    }
    // A reading that comes up short ends the channel, so the next one gives the error value and
    // only the chunk's last reading needs its position and state checked: one call per reading
    // keeps the threads off the layer's handle table.
    ok = ok && (Stop == nullptr || !Stop->load(std::memory_order_relaxed));
    for (std::uint64_t i = first; ok && i < end; ++i) {
      TLevelReading& r = readings[i];
      r.Level = AudioLib::ChannelGetLevel(channel);
      r.Position = std::min((i + 1) * plan.step, plan.length);
      r.Active = r.Position < plan.length;
      ok = r.Level != AudioLib::kLevelError;
      if ((i - first) % kProgressReadings == kProgressReadings - 1) {
        // A stop is heard within a few readings, not at the end of a chunk that may be long.
        ok = ok && (Stop == nullptr || !Stop->load(std::memory_order_relaxed));
        if (progress != nullptr) {
          progress->DoneBytes.fetch_add(kProgressReadings * plan.step, std::memory_order_relaxed);
          ok = ok && !StopAsked(progress);
        }
      }
    }
    if (progress != nullptr)
      progress->DoneBytes.fetch_add((end - first) % kProgressReadings * plan.step, std::memory_order_relaxed);
    ok = ok && AudioLib::ChannelGetPosition(channel, AudioLib::kPosByte) == readings[end - 1].Position &&
         (AudioLib::ChannelIsActive(channel) == AudioLib::kActivePlaying) == readings[end - 1].Active;
  }
  own.Reset();
  if (!ok) failed.store(true, std::memory_order_relaxed);
  return ok;
}

// The readings up to the one that reaches NeedBytes, taken on Layout.Threads threads; none when
// the file is too short to gain or a chunk went wrong. Takes the first reading on Channel, which is
// left after the last reading taken, or at 0 when there are none.
std::optional<std::vector<TLevelReading>> ParallelReadings(AudioLib::Handle Channel, std::uint64_t NeedBytes,
                                                           TWaveReadLayout Layout,
                                                           TWaveProgress* Progress = nullptr,
                                                           const std::atomic<bool>* Stop = nullptr) {
  const std::uint64_t length = AudioLib::ChannelGetLength(Channel, AudioLib::kPosByte);
  if (length == AudioLib::kLengthError || Layout.Threads < 2) return std::nullopt;
  std::vector<TLevelReading> readings(1, ReadLevel(Channel));
  // The first reading shows the step between reading boundaries.
  if (!readings[0].Active) return readings;
  const std::uint64_t step = readings[0].Position;
  const std::uint64_t needBytes = std::min(length, NeedBytes);
  ParallelPlan plan{length, step, (needBytes + step - 1) / step, {}};
  plan.bounds = ChunkBounds(plan.readings, Layout);
  if (plan.Chunks() < 2) {
    AudioLib::ChannelSetPosition(Channel, 0, AudioLib::kPosByte);
    return std::nullopt;
  }
  readings.resize(plan.readings);

  std::atomic<std::uint64_t> nextChunk{0};
  std::atomic<bool> failed{false};
  const unsigned helpers = static_cast<unsigned>(std::min<std::uint64_t>(Layout.Threads, plan.Chunks())) - 1;
  // A failure on a reading thread, or a thread that cannot be had, must not end the process: the
  // chart is then read on this thread alone, as for a file that needs no helpers.
  const auto readChunks = [&](bool Own) {
    try {
      ReadChunks(Channel, Own, plan, nextChunk, failed, readings, Progress, Stop);
    } catch (...) {
      failed.store(true);
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(helpers);
    for (unsigned t = 0; t < helpers; ++t) threads.emplace_back(readChunks, true);
  } catch (...) {
    failed.store(true);
  }
  readChunks(false);
  for (std::thread& t : threads) t.join();

  if (failed.load()) {
    AudioLib::ChannelSetPosition(Channel, 0, AudioLib::kPosByte);  // back to the state of a fresh channel
    return std::nullopt;
  }
  AudioLib::ChannelSetPosition(Channel, readings.back().Position, AudioLib::kPosByte);
  return readings;
}

// The cores this process may run on (taskset and cpusets count), not all the machine has.
unsigned ThreadsOf(TWaveReadLayout Layout) {
  if (Layout.Threads != 0) return Layout.Threads;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                        ? CPU_COUNT(&cpus)
                        : static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(static_cast<unsigned>(std::max(count, 1)), 1u, kMaxThreads);
}

// Rows [from, to) of column x in the wave colour, clipped to the bitmap.
void Stroke(QImage& Bitmap, int x, int from, int to, const QColor& colour) {
  from = std::max(from, 0);
  to = std::min(to, Bitmap.height());
  const QImage::Format format = Bitmap.format();
  const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                      format == QImage::Format_ARGB32_Premultiplied;  // pixels are QRgb values
  for (int y = from; y < to; ++y) {
    if (direct)
      reinterpret_cast<QRgb*>(Bitmap.scanLine(y))[x] = colour.rgba();
    else
      Bitmap.setPixelColor(x, y, colour);
  }
}

// Rows [First, Last) of the chart, every pixel: a column x below Count is lime from row UpFrom[x]
// to the middle row and from the row after the gap to DownEnd[x] (exclusive), as its strokes
// draw it; the rest is black. Rows start at Bits, Stride bytes apart; a Twin row, when there is
// one, gets a copy of each.
void PaintRows(const std::vector<int>& UpFrom, const std::vector<int>& DownEnd, int Mid, int Width, int First,
               int Last, uchar* Bits, qsizetype Stride, uchar* TwinBits, qsizetype TwinStride) {
  const QRgb black = QColor(0, 0, 0).rgba();
  const QRgb lime = QColor(0, 255, 0).rgba();
  const int count = static_cast<int>(UpFrom.size());
  for (int y = First; y < Last; ++y) {
    auto* row = reinterpret_cast<QRgb*>(Bits + y * Stride);
    if (y <= Mid) {
      for (int x = 0; x < count; ++x) row[x] = UpFrom[x] <= y ? lime : black;
    } else if (y >= Mid + kGapRows) {
      for (int x = 0; x < count; ++x) row[x] = y < DownEnd[x] ? lime : black;
    } else {
      std::fill(row, row + count, black);
    }
    std::fill(row + count, row + Width, black);
    if (TwinBits != nullptr) std::memcpy(TwinBits + y * TwinStride, row, std::size_t(Width) * sizeof(QRgb));
  }
}

// Below this many pixels a chart is painted on the calling thread alone.
constexpr qsizetype kThreadedPaintPixels = qsizetype{1} << 20;

// The columns drawn into Bitmap, which already has its final size: black fill, lime strokes, a
// black row between the halves; the same pixels into Twin when given. Bitmaps of 32-bit pixels
// are written row by row, in bands on the cores the process may use; others pixel by pixel.
void PaintWaveform(const std::vector<TSpeakingPeak>& Columns, QImage& Bitmap, QImage* Twin) {
  const int mid = Bitmap.height() / 2;
  const int count = std::min<int>(static_cast<int>(Columns.size()), Bitmap.width());
  const QImage::Format format = Bitmap.format();
  const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                      format == QImage::Format_ARGB32_Premultiplied;  // pixels are QRgb values
  const bool twinFits = Twin != nullptr && Twin->size() == Bitmap.size() && Twin->format() == format;
  // Each column's strokes: the upper from row upFrom[x] to the middle, the lower from the row
  // after the gap to downEnd[x]; truncated toward zero, the end point of each stroke not drawn.
  std::vector<int> upFrom(static_cast<std::size_t>(count));
  std::vector<int> downEnd(static_cast<std::size_t>(count));
  for (int x = 0; x < count; ++x) {
    upFrom[x] = mid - static_cast<int>(Columns[x].LeftLevel / kFullScale * mid) + 1;
    downEnd[x] = mid + kGapRows + static_cast<int>(Columns[x].RightLevel / kFullScale * mid);
  }
  if (!direct || Bitmap.isNull()) {
    Bitmap.fill(QColor(0, 0, 0));
    const QColor wave(0, 255, 0);
    for (int x = 0; x < count; ++x) {
      Stroke(Bitmap, x, upFrom[x], mid + 1, wave);
      Stroke(Bitmap, x, mid + kGapRows, downEnd[x], wave);
    }
    if (Twin != nullptr) *Twin = Bitmap.copy();
    return;
  }
  // The pixels reached once here, on this thread: no band's thread detaches a shared bitmap.
  uchar* bits = Bitmap.bits();
  uchar* twinBits = twinFits ? Twin->bits() : nullptr;
  const qsizetype stride = Bitmap.bytesPerLine();
  const qsizetype twinStride = twinFits ? Twin->bytesPerLine() : 0;
  const int height = Bitmap.height();
  const int width = Bitmap.width();
  const unsigned bands = qsizetype{width} * height < kThreadedPaintPixels
                             ? 1u
                             : std::min<unsigned>(ThreadsOf({}), static_cast<unsigned>(std::max(height, 1)));
  const auto paintBand = [&](unsigned band) {
    PaintRows(upFrom, downEnd, mid, width, static_cast<int>(std::int64_t{height} * band / bands),
              static_cast<int>(std::int64_t{height} * (band + 1) / bands), bits, stride, twinBits,
              twinStride);
  };
  std::vector<std::thread> threads;
  unsigned started = 1;
  try {
    threads.reserve(bands - 1);
    for (; started < bands; ++started) threads.emplace_back(paintBand, started);
  } catch (...) {
    // A thread that cannot be had: its bands are painted here.
  }
  for (unsigned band = started; band < bands; ++band) paintBand(band);
  paintBand(0);
  for (std::thread& t : threads) t.join();
  if (Twin != nullptr && !twinFits) *Twin = Bitmap.copy();
}

constexpr auto kOfferPoll = std::chrono::milliseconds(5);

}  // namespace

struct TLevelOffer::TState {
  const std::uint8_t* Data;
  std::size_t Size;
  bool Taken = false;  // by a chart
  bool Done = false;   // the chart has handed over, or given up
  std::optional<std::vector<TLevelReading>> Readings;
};

namespace {

// The offers, and every change of one, under one lock: there are seldom more than one or two.
std::mutex& OfferLock() {
  static std::mutex lock;
  return lock;
}
std::condition_variable& OfferChanged() {
  static std::condition_variable changed;
  return changed;
}
std::vector<std::shared_ptr<TLevelOffer::TState>>& Offers() {
  static std::vector<std::shared_ptr<TLevelOffer::TState>> offers;
  return offers;
}

void Withdraw(const std::shared_ptr<TLevelOffer::TState>& State) {
  auto& offers = Offers();
  offers.erase(std::remove(offers.begin(), offers.end(), State), offers.end());
}

// The chart's side: the first offer not taken yet of bytes equal to these, taken; hands over its
// readings, or gives up, when it ends.
class TOfferTaken {
 public:
  TOfferTaken(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) return;
    std::lock_guard<std::mutex> lock(OfferLock());
    for (const auto& offer : Offers()) {
      // Compared under the lock, which a withdrawal takes: the offer's bytes are there meanwhile.
      if (!offer->Taken && offer->Size == Size && std::memcmp(offer->Data, Data, Size) == 0) {
        offer->Taken = true;
        state_ = offer;
        Withdraw(state_);  // no other chart takes it, and its bytes are not looked at again
        return;
      }
    }
  }
  ~TOfferTaken() { Hand(std::nullopt); }
  TOfferTaken(const TOfferTaken&) = delete;
  TOfferTaken& operator=(const TOfferTaken&) = delete;

  explicit operator bool() const { return state_ != nullptr; }
  void Hand(std::optional<std::vector<TLevelReading>> Readings) {
    if (!state_) return;
    {
      std::lock_guard<std::mutex> lock(OfferLock());
      state_->Readings = std::move(Readings);
      state_->Done = true;
    }
    state_.reset();
    OfferChanged().notify_all();
  }

 private:
  std::shared_ptr<TLevelOffer::TState> state_;
};

}  // namespace

std::vector<TSpeakingPeak> ColumnsFromReadings(const std::vector<TLevelReading>& Readings, int Width,
                                               std::int32_t BytesPerPixel) {
  std::size_t next = 0;
  return ColumnLoop(
      [&] {
        return next < Readings.size() ? Readings[next++] : TLevelReading{AudioLib::kLevelError, false, 0};
      },
      Width, BytesPerPixel);
}

std::optional<std::vector<TLevelReading>> ReadLevelsInChunks(const TMemoryStream& Stream,
                                                             TWaveReadLayout Layout) {
  const TAudioHandle channel(AudioLib::StreamCreateFile(
      true, Stream.Bytes().data(), 0, static_cast<std::uint64_t>(Stream.Size()), AudioLib::kStreamDecode));
  if (!channel) return std::nullopt;
  Layout.Threads = ThreadsOf(Layout);
  return ParallelReadings(channel.Get(), ~std::uint64_t{0}, Layout);
}

std::optional<std::vector<TLevelReading>> ReadLevelsInChunks(AudioLib::Handle Channel, TWaveReadLayout Layout,
                                                             const std::atomic<bool>* Stop) {
  // Only a channel that can be duplicated is read in chunks: a module's seeks are not exact.
  if (TAudioHandle(AudioLib::ChannelDuplicateDecode(Channel)).Get() == 0) return std::nullopt;
  Layout.Threads = ThreadsOf(Layout);
  return ParallelReadings(Channel, ~std::uint64_t{0}, Layout, nullptr, Stop);
}

std::vector<TSpeakingPeak> ComputeWaveColumns(std::unique_ptr<TMemoryStream> Stream, int Width,
                                              std::int32_t& BytesPerPixel, TWaveReadLayout Layout,
                                              TWaveProgress* Progress) {
  if (!Stream) Stream = std::make_unique<TMemoryStream>();  // measured as a file that does not decode
  Stream->Seek(0);
  // The handle is not checked: on undecodable input the calls give their error values, the
  // length -1 makes BytesPerPixel 0 and the first reading ends the loop.
  // Owned, so an allocation failing below does not leave the stream in the layer's table.
  TAudioHandle owner(AudioLib::StreamCreateFile(
      true, Stream->Bytes().data(), 0, static_cast<std::uint64_t>(Stream->Size()), AudioLib::kStreamDecode));
  std::vector<TSpeakingPeak> columns =
      ComputeWaveColumns(owner.Get(), *Stream, Width, BytesPerPixel, Layout, Progress);
  owner.Reset();  // before the memory it reads
  Stream.reset();
  return columns;
}

std::vector<TSpeakingPeak> ComputeWaveColumns(AudioLib::Handle Channel, const TMemoryStream& Data, int Width,
                                              std::int32_t& BytesPerPixel, TWaveReadLayout Layout,
                                              TWaveProgress* Progress) {
  const AudioLib::Handle channel = Channel;
  Width = std::max(Width, 1);  // a column to divide by, never 0
  const auto length = static_cast<std::int64_t>(AudioLib::ChannelGetLength(channel, AudioLib::kPosByte));
  const auto smallest = static_cast<std::int64_t>(AudioLib::ChannelSeconds2Bytes(channel, 0.02));
  // Kept whole up to the largest value it holds: the low 32 bits alone wrap on a chart a few
  // columns wide of a long file (one column of 3 h 23 min of 44.1 kHz stereo or more).
  const std::int64_t perColumn = length / Width;
  BytesPerPixel =
      perColumn > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(static_cast<std::uint32_t>(perColumn));
  if (std::int64_t{BytesPerPixel} < smallest)
    BytesPerPixel = static_cast<std::int32_t>(static_cast<std::uint32_t>(smallest));

  // A scan waiting for the readings of these bytes gets every one this takes, and those after
  // the last column to the end of the audio.
  TOfferTaken offer(Data.Bytes().data(), channel != 0 ? Data.Bytes().size() : 0);
  Layout.Threads = ThreadsOf(Layout);
  const std::uint64_t needBytes = std::uint64_t(Width) * std::uint64_t(std::max(BytesPerPixel, 0));
  if (Progress != nullptr)
    Progress->TotalBytes.store(length > 0 ? std::min<std::uint64_t>(needBytes, std::uint64_t(length)) : 0);
  std::optional<std::vector<TLevelReading>> taken;
  if (BytesPerPixel > 0) taken = ParallelReadings(channel, needBytes, Layout, Progress);
  if (StopAsked(Progress)) throw EWaveStopped{};
  const bool record = static_cast<bool>(offer);
  if (!taken && record) taken.emplace();
  std::size_t next = 0;
  std::uint64_t live = 0;
  const auto read = [&] {
    if (taken && next < taken->size()) return (*taken)[next++];
    const TLevelReading r = ReadLevel(channel);
    if (Progress != nullptr && ++live % kProgressReadings == 0) {
      if (StopAsked(Progress)) throw EWaveStopped{};
      Progress->DoneBytes.store(r.Position, std::memory_order_relaxed);
    }
    if (record) {
      taken->push_back(r);
      ++next;
    }
    return r;
  };
  std::vector<TSpeakingPeak> columns = ColumnLoop(read, Width, BytesPerPixel);
  if (record) {
    while (next < taken->size() || taken->empty() || taken->back().Active) read();
    offer.Hand(std::move(taken));
  }
  if (Progress != nullptr) Progress->DoneBytes.store(Progress->TotalBytes.load());
  return columns;
}

void DrawWaveform(std::unique_ptr<TMemoryStream> Stream, int Width, std::int32_t& BytesPerPixel,
                  QImage& Bitmap, TWaveProgress* Progress) {
  PaintWaveform(ComputeWaveColumns(std::move(Stream), Width, BytesPerPixel, {}, Progress), Bitmap, nullptr);
}

void DrawWaveform(AudioLib::Handle Channel, const TMemoryStream& Data, int Width, std::int32_t& BytesPerPixel,
                  QImage& Bitmap, QImage* Twin, TWaveProgress* Progress) {
  PaintWaveform(ComputeWaveColumns(Channel, Data, Width, BytesPerPixel, {}, Progress), Bitmap, Twin);
}

TLevelOffer::TLevelOffer(const std::uint8_t* Data, std::size_t Size)
    : state_(std::make_shared<TState>(TState{Data, Size, false, false, std::nullopt})) {
  std::lock_guard<std::mutex> lock(OfferLock());
  Offers().push_back(state_);
}

TLevelOffer::~TLevelOffer() {
  std::lock_guard<std::mutex> lock(OfferLock());
  Withdraw(state_);
}

std::optional<std::vector<TLevelReading>> TLevelOffer::Wait(std::chrono::milliseconds Grace,
                                                            const std::atomic<bool>* Stop) {
  const auto stopped = [Stop] { return Stop != nullptr && Stop->load(); };
  const auto until = std::chrono::steady_clock::now() + Grace;
  std::unique_lock<std::mutex> lock(OfferLock());
  for (auto now = std::chrono::steady_clock::now(); !state_->Taken && !stopped() && now < until;
       now = std::chrono::steady_clock::now())
    OfferChanged().wait_for(lock, std::min<std::chrono::steady_clock::duration>(kOfferPoll, until - now));
  Withdraw(state_);
  // Once taken, the chart always hands over or gives up.
  while (state_->Taken && !state_->Done && !stopped()) OfferChanged().wait_for(lock, kOfferPoll);
  if (!state_->Done || stopped()) return std::nullopt;
  return std::move(state_->Readings);
}
