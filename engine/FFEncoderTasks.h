// The encoder component's task objects and the threads that deliver the end
// of each task.
//
// TFFmpeg is one task: a transcoder that also keeps the option records it
// was given and knows its encoder.  TFFmpegList owns the tasks of one
// encoder.  TTerminateDeliveries hands terminate events to the host in the
// order the tasks ended, each on its own short-lived delivery thread (or
// directly on the calling thread), and owns those threads until they are
// joined.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EncoderEvents.h"
#include "EncoderHost.h"
#include "FFmpeg.h"
#include "OptionBuilder.h"

namespace vidora {

class TCustomEncoder;

// One set-up call of a task that succeeded: AddTask or AddInputFile (an
// input) or SetOutputFile (an output), with the file argument of the call;
// its record, when one was given, is the task's copy at Slot.
struct TSetupCall {
  bool Output = false;
  int Slot = 0;  // index into InputOptions / OutputOptions
  std::string FileName;
  bool WithOptions = false;
};

// One task's transcoder.
class TFFmpeg : public TCustomFFmpeg {
 public:
  TFFmpeg(TCustomEncoder& encoder, int maxFiles);
  // Also removes the output files left as placeholders (see KeepPlaceholders).
  ~TFFmpeg() override;

  TCustomEncoder& Encoder() const { return encoder_; }

  // Copies of the records given for each input and output, by file index;
  // entries of files added without a record hold the defaults.
  std::vector<TInputOptions> InputOptions;
  std::vector<TOutputOptions> OutputOptions;
  // The set-up calls that succeeded, in order: the encoder makes them again
  // when a task whose files were closed while it waited starts.
  std::vector<TSetupCall> SetupCalls;

  // Whether the task can close its files until it starts: set up (inputs and
  // outputs) by the encoder's calls alone, not running, not finished, not
  // closed already, and every input can be opened a second time (no pipe,
  // device or socket).
  bool CanCloseUntilStart() const;
  // Output files the task created and left empty while its files are closed,
  // so that their names stay taken.  Each goes when the task creates it again
  // (DropPlaceholder) or when the task is freed, if still empty.
  void KeepPlaceholders(const std::vector<std::string>& names);
  void DropPlaceholder(const std::string& name);
  void DropPlaceholders();

  // Drops every callback into the encoder (the object is then inert for it).
  void DisconnectCallbacks();

 private:
  TCustomEncoder& encoder_;
  std::vector<std::string> placeholders_;
};

// The owning list of an encoder's tasks.  Not locked: the encoder changes it
// only on its caller's thread and never while a batch is working, so
// conversion threads may read it while a batch runs.
class TFFmpegList {
 public:
  int Count() const { return int(items_.size()); }
  // Index must be valid (see Check).
  TFFmpeg& operator[](int index) const { return *items_[size_t(index)]; }
  // Throws EEncoderIndexError "List index out of bounds (%d)" for a bad index.
  void Check(int index) const;
  int Add(std::unique_ptr<TFFmpeg> task);
  void Delete(int index);
  void Exchange(int i, int j);
  void Clear();
  // Position of the task, or -1.
  int IndexOf(const TCustomFFmpeg* task) const;

 private:
  std::vector<std::unique_ptr<TFFmpeg>> items_;
};

namespace encoder {

using TTerminateHandler = TTerminateEvent;

// The order of terminate events.  Every event takes a ticket when it is
// issued and is delivered only after all earlier tickets, so task events
// arrive in the order the tasks ended and the final event (-1) after every
// task event, whether an event runs on a delivery thread or directly.
// Thread-safe.
class TTerminateDeliveries {
 public:
  TTerminateDeliveries() = default;
  ~TTerminateDeliveries();  // WaitAll
  TTerminateDeliveries(const TTerminateDeliveries&) = delete;
  TTerminateDeliveries& operator=(const TTerminateDeliveries&) = delete;

  // Issues the event to a new delivery thread and returns at once.
  void Launch(TCustomEncoder& sender, TTerminateHandler handler, const TTerminateInfo& info,
              const std::string& message);
  // Issues the event and delivers it on this thread when its turn comes.
  void DeliverHere(TCustomEncoder& sender, const TTerminateHandler& handler,
                   const TTerminateInfo& info, const std::string& message);
  // Returns when every event issued so far has been delivered (those before
  // the caller's own when called from inside a delivery), serving the
  // main-thread call queue meanwhile on the main thread, and joins the
  // delivery threads.
  void WaitAll();
  // Number of events issued and delivered so far.
  uint64_t Issued() const;
  uint64_t Delivered() const;

 private:
  // Delivers one terminate event on a thread of its own, started at once: it
  // waits until every event issued before it has been delivered, calls the
  // handler with its own copy of the record, and lets the next one go when
  // the handler returns or throws.  Owned and joined by the deliveries.
  class TDoTerminateThread {
   public:
    TDoTerminateThread(TTerminateDeliveries& deliveries, uint64_t ticket, TCustomEncoder& sender,
                       TTerminateHandler handler, const TTerminateInfo& info,
                       std::string message);
    ~TDoTerminateThread();  // joins
    TDoTerminateThread(const TDoTerminateThread&) = delete;
    TDoTerminateThread& operator=(const TDoTerminateThread&) = delete;

    std::thread::id Id() const { return thread_.get_id(); }
    void Join();

   private:
    std::string message_;  // ExceptionMsg points here
    TTerminateInfo info_;
    std::thread thread_;
  };

  uint64_t TakeTicket();
  void WaitTurn(uint64_t ticket);
  void Done(uint64_t ticket);
  static void Call(TCustomEncoder& sender, const TTerminateHandler& handler,
                   const TTerminateInfo& info, uint64_t ticket);
  // Joins the threads whose event has been delivered (never the caller's).
  void ReapLocked(std::unique_lock<std::mutex>& lock);

  // A leaf lock (CodecLock.h), taken under the encoder's terminate lock;
  // handlers run and threads are joined outside it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t nextTicket_ = 0;  // tickets issued
  uint64_t turn_ = 0;        // tickets delivered (the next one to go)
  struct TEntry {
    uint64_t Ticket;
    std::unique_ptr<TDoTerminateThread> Thread;
  };
  std::vector<TEntry> threads_;
};

}  // namespace encoder
}  // namespace vidora
