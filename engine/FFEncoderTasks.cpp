#include "FFEncoderTasks.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "FFEncoder.h"
#include "MainThreadQueue.h"

namespace vidora {

// ---- TFFmpeg ----

TFFmpeg::TFFmpeg(TCustomEncoder& encoder, int maxFiles)
    : TCustomFFmpeg(maxFiles),
      InputOptions(size_t(maxFiles)),
      OutputOptions(size_t(maxFiles)),
      encoder_(encoder) {}

TFFmpeg::~TFFmpeg() {
  // The base destructor waits for a running conversion; nothing it does then
  // may reach an encoder that is letting the task go.
  DisconnectCallbacks();
  // A running conversion has taken its placeholders over already.
  if (!Running()) DropPlaceholders();
}

bool TFFmpeg::CanCloseUntilStart() const {
  if (Running() || Finished() || ClosedUntilStart() || InputCount() == 0 || OutputCount() == 0)
    return false;
  const auto inputCalls = std::count_if(SetupCalls.begin(), SetupCalls.end(),
                                        [](const TSetupCall& call) { return !call.Output; });
  if (inputCalls != InputCount()) return false;
  for (const TInputFile& input : Inputs()) {
    struct stat st {};
    // What was read from a pipe, device or socket is gone: such an input
    // stays open.  Names that are no file (URLs, sources) can be reopened.
    if (::stat(input.FileName.c_str(), &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)))
      return false;
  }
  return true;
}

void TFFmpeg::KeepPlaceholders(const std::vector<std::string>& names) {
  placeholders_.insert(placeholders_.end(), names.begin(), names.end());
}

void TFFmpeg::DropPlaceholders() {
  while (!placeholders_.empty()) {
    const std::string name = placeholders_.back();  // a copy: the entry goes
    DropPlaceholder(name);
  }
}

void TFFmpeg::DropPlaceholder(const std::string& name) {
  auto found = std::find(placeholders_.begin(), placeholders_.end(), name);
  if (found == placeholders_.end()) return;
  placeholders_.erase(found);
  // Only the empty file the task made: anything written there since is not ours.
  std::error_code error;
  if (std::filesystem::is_regular_file(name, error) && std::filesystem::file_size(name, error) == 0 &&
      !error)
    std::filesystem::remove(name, error);
}

void TFFmpeg::DisconnectCallbacks() {
  ProgressProc = nullptr;
  TerminateProc = nullptr;
  BeforeFindStreamInfoProc = nullptr;
  Hooks.VideoInputHookProc = nullptr;
  Hooks.VideoOutputHookProc = nullptr;
  Hooks.AudioHookProc = nullptr;
  Hooks.PreviewBitmapProc = nullptr;
}

// ---- TFFmpegList ----

void TFFmpegList::Check(int index) const {
  if (index < 0 || index >= Count())
    throw EEncoderIndexError(FormatText("List index out of bounds (%d)", index));
}

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
  items_.push_back(std::move(task));
  return Count() - 1;
}

void TFFmpegList::Delete(int index) {
  Check(index);
  std::unique_ptr<TFFmpeg> task = std::move(items_[size_t(index)]);
  items_.erase(items_.begin() + index);
  task.reset();
}

void TFFmpegList::Exchange(int i, int j) {
  Check(i);
  Check(j);
  std::swap(items_[size_t(i)], items_[size_t(j)]);
}

void TFFmpegList::Clear() {
  // Last first, like deleting one by one; the list is empty before the
  // objects go, so nothing can find a task that is being freed.
  std::vector<std::unique_ptr<TFFmpeg>> items = std::move(items_);
  items_.clear();
  while (!items.empty()) items.pop_back();
}

int TFFmpegList::IndexOf(const TCustomFFmpeg* task) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == task) return int(i);
  return -1;
}

namespace encoder {

namespace {

// The ticket of the delivery running on this thread, or -1.
thread_local int64_t currentDelivery = -1;

}  // namespace

// ---- TDoTerminateThread ----

TTerminateDeliveries::TDoTerminateThread::TDoTerminateThread(
    TTerminateDeliveries& deliveries, uint64_t ticket, TCustomEncoder& sender,
    TTerminateHandler handler, const TTerminateInfo& info, std::string message)
    : message_(std::move(message)), info_(info) {
  info_.ExceptionMsg = message_.c_str();
  // Started only now that the copy is complete.
  thread_ = std::thread([&deliveries, ticket, &sender, handler = std::move(handler), this] {
    deliveries.WaitTurn(ticket);
    TTerminateDeliveries::Call(sender, handler, info_, ticket);
    deliveries.Done(ticket);
  });
}

TTerminateDeliveries::TDoTerminateThread::~TDoTerminateThread() { Join(); }

void TTerminateDeliveries::TDoTerminateThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// ---- TTerminateDeliveries ----

TTerminateDeliveries::~TTerminateDeliveries() { WaitAll(); }

uint64_t TTerminateDeliveries::TakeTicket() {
  std::lock_guard lock(mutex_);
  return nextTicket_++;
}

void TTerminateDeliveries::WaitTurn(uint64_t ticket) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return turn_ == ticket; });
}

void TTerminateDeliveries::Done(uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    turn_ = ticket + 1;
  }
  changed_.notify_all();
  NotifyMainThreadWaiters();
}

void TTerminateDeliveries::Call(TCustomEncoder& sender, const TTerminateHandler& handler,
                                const TTerminateInfo& info, uint64_t ticket) {
  currentDelivery = int64_t(ticket);
  try {
    if (handler) handler(sender, info);
  } catch (...) {
    // A failing handler must neither end the thread nor hold up later events.
  }
  currentDelivery = -1;
}

void TTerminateDeliveries::Launch(TCustomEncoder& sender, TTerminateHandler handler,
                                  const TTerminateInfo& info, const std::string& message) {
  std::unique_lock lock(mutex_);
  ReapLocked(lock);
  uint64_t ticket = nextTicket_++;
  auto thread = std::make_unique<TDoTerminateThread>(*this, ticket, sender, std::move(handler),
                                                     info, message);
  threads_.push_back({ticket, std::move(thread)});
}

void TTerminateDeliveries::DeliverHere(TCustomEncoder& sender, const TTerminateHandler& handler,
                                       const TTerminateInfo& info, const std::string& message) {
  uint64_t ticket = TakeTicket();
  TTerminateInfo copy = info;
  copy.ExceptionMsg = message.c_str();
  WaitTurn(ticket);
  Call(sender, handler, copy, ticket);
  Done(ticket);
}

void TTerminateDeliveries::WaitAll() {
  uint64_t target;
  {
    std::lock_guard lock(mutex_);
    // Inside a delivery only the earlier events can be waited for.
    target = currentDelivery >= 0 ? uint64_t(currentDelivery) : nextTicket_;
  }
  auto delivered = [&] {
    std::lock_guard lock(mutex_);
    return turn_ >= target;
  };
  if (IsMainThread()) {
    // A handler may be waiting for the main thread.
    while (!WaitServingMainThreadCalls(delivered, std::chrono::milliseconds(1000))) {
    }
  } else {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return turn_ >= target; });
  }
  std::unique_lock lock(mutex_);
  ReapLocked(lock);
}

void TTerminateDeliveries::ReapLocked(std::unique_lock<std::mutex>& lock) {
  std::vector<std::unique_ptr<TDoTerminateThread>> finished;
  for (auto it = threads_.begin(); it != threads_.end();) {
    bool delivered = it->Ticket < turn_;
    bool self = it->Thread->Id() == std::this_thread::get_id();
    if (delivered && !self) {
      finished.push_back(std::move(it->Thread));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  // Joined outside the lock: a delivered thread may still be leaving Done.
  lock.unlock();
  finished.clear();
  lock.lock();
}

uint64_t TTerminateDeliveries::Issued() const {
  std::lock_guard lock(mutex_);
  return nextTicket_;
}

uint64_t TTerminateDeliveries::Delivered() const {
  std::lock_guard lock(mutex_);
  return turn_;
}

}  // namespace encoder
}  // namespace vidora
