#pragma once
// The ring of FTP transfer jobs that the main thread fills and the transfer
// thread works through. Thread-safe: every member takes the ring's lock.
#include <QString>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vz::nimbra {

// One transfer job.
struct FtpRound {
    const void* node = nullptr;   // tree node the job was queued for; null for uploads
    QString rootDir;              // cloud directory when the job was queued
    QString relPath;              // upload: "obj\2015\06\19.day"; download: "\obj\2015\06"
    bool active = false;          // waiting, or waiting again after a failed try
    bool put = false;             // upload (true) or download of a folder (false)
    int32_t retries = 0;          // failed tries so far
    bool busy = false;            // the thread works on it now
};

class FtpRing {
public:
    // Job slots; the thread visits them in number order.
    static constexpr int kSlots = 200;
    // A job is dropped once its failed tries exceed this count.
    static constexpr int kMaxRetries = 3;

    // Adds a job, or finds an equal one that is waiting and not in transfer
    // (same relPath, rootDir and put, compared exactly). Returns
    // "FTP Query " + relPath for a new job, "FTP wait:" + relPath when one
    // was waiting already.
    //
    // A new job takes the first free slot from the one after the last slot
    // written onwards. When all slots hold waiting jobs, it replaces the job
    // in the slot after the last one written (skipping a job in transfer).
    QString Queue(const void* node, const QString& rootDir, const QString& relPath, bool put);

    // A copy of the job in `slot` as it stands.
    FtpRound At(int slot) const;
    int WriteIndex() const;
    int ActiveCount() const;

    // Transfer thread: marks `slot` busy and returns a copy of its job when
    // it is waiting; nothing otherwise.
    std::optional<FtpRound> Begin(int slot);
    // Transfer thread: the outcome of the job begun in `slot`. Success frees
    // the slot; a failure keeps it waiting with one retry more, or drops it
    // when it has failed more than kMaxRetries times.
    void Finish(int slot, bool succeeded);

private:
    mutable std::mutex mutex_;
    std::array<FtpRound, kSlots> slots_{};
    int writeIndex_ = 0;
};

} // namespace vz::nimbra
