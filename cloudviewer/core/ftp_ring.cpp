/*
 * Holds the job slots and moves each job through its states: Queue makes it active, Begin adds
 * busy, Finish clears busy and, on success or the last retry, active. The lock is held only inside
 * each call, so the transfer itself runs without blocking Queue.
 */
#include "cloudviewer/core/ftp_ring.h"

namespace vz::nimbra {

QString FtpRing::Queue(const void* node, const QString& rootDir, const QString& relPath, bool put)
{
    std::lock_guard lock(mutex_);
    // A busy job is no match, so a request made during its transfer gets a later run of its own.
    for (const FtpRound& r : slots_)
        if (r.active && !r.busy && r.put == put && r.relPath == relPath && r.rootDir == rootDir)
            return QStringLiteral("FTP wait:") + relPath;

    // First free slot after the last one written; when none is free, the
    // slot after the last one written unless the thread is on it.
    int slot = -1;
    // From writeIndex_ 199 the search tries 0, 1 and so on, with 199 last; the very first job
    // lands in slot 1.
    for (int i = 1; i <= kSlots && slot < 0; ++i) {
        const int s = (writeIndex_ + i) % kSlots;
        if (!slots_[s].active && !slots_[s].busy)
            slot = s;
    }
    for (int i = 1; i <= kSlots && slot < 0; ++i) {
        const int s = (writeIndex_ + i) % kSlots;
        if (!slots_[s].busy)
            slot = s;
    }
    if (slot < 0) // every slot in transfer: cannot happen with one thread
        slot = (writeIndex_ + 1) % kSlots;

    writeIndex_ = slot;
    FtpRound& r = slots_[slot];
    r.node = node;
    r.rootDir = rootDir;
    r.relPath = relPath;
    r.active = true;
    r.put = put;
    // A dropped job leaves its count behind in the slot.
    r.retries = 0;
    return QStringLiteral("FTP Query ") + relPath;
}

FtpRound FtpRing::At(int slot) const
{
    std::lock_guard lock(mutex_);
    return slots_.at(size_t(slot));
}

int FtpRing::WriteIndex() const
{
    std::lock_guard lock(mutex_);
    return writeIndex_;
}

int FtpRing::ActiveCount() const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const FtpRound& r : slots_)
        n += r.active ? 1 : 0;
    return n;
}

std::optional<FtpRound> FtpRing::Begin(int slot)
{
    std::lock_guard lock(mutex_);
    FtpRound& r = slots_.at(size_t(slot));
    if (!r.active || r.busy)
        return std::nullopt;
    r.busy = true;
    return r;
}

void FtpRing::Finish(int slot, bool succeeded)
{
    std::lock_guard lock(mutex_);
    FtpRound& r = slots_.at(size_t(slot));
    if (succeeded) {
        r.active = false;
        r.retries = 0;
    } else {
        ++r.retries;
        // Failures one to three keep the job active; the fourth makes 4 > 3 and drops it.
        if (r.retries > kMaxRetries)
            r.active = false;
    }
    r.busy = false;
}

} // namespace vz::nimbra
