// The link's own overhead: one read through the ring, the link thread, the
// TCP framing and the delivery, against the same exchange made on a bare
// socket, both served by the simulator on loopback. The ratio of the two
// rates is what the link adds; LinkPath against BareSocketSleepingRequester
// compares them with the same hand-over between threads.
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/link.h"

#include <benchmark/benchmark.h>


#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vz;

namespace {

class BenchView : public TFController {};

class BenchBlock : public TBlock {
public:
    BenchBlock(TFController& view, uint16_t size) : TBlock(view), size_(size) {}
    void Init() override
    {
        DataSize = size_;
        WriteLen = size_;
        Caption = "bench";
    }

private:
    uint16_t size_;
};

class QuietDisplay : public LinkDisplay {
public:
    void ShowLinkError(const QString&, const QString&, const QString&, bool) override {}
    void HideStatus() override {}
    void LogState(TFController&, const QString&, int32_t) override {}
    void Beep() override {}
};

// How the requester waits for its delivery.
enum class RequesterWait {
    // On a condition variable only, as the main thread waits in its event
    // loop for the next event: the link's wake-up and the requester's are
    // both in the figure.
    Sleeping,
    // Looking for the delivery for up to 500 us before it sleeps: the
    // requester's own wake-up is mostly left out of the figure.
    Spinning,
};

void RunLinkPath(benchmark::State& state, RequesterWait wait)
{
    const auto size = uint16_t(state.range(0));
    ctlsim::Simulator sim;
    const uint16_t port = sim.serveTcp(5);
    ResetContext();
    Ctx().ViziradState = kStateRunning;
    BenchView view;
    view.NetNumber = 5;
    view.IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
    auto& block = view.CreateBlock<BenchBlock>(size);
    QuietDisplay display;
    LinkTimings timings;
    timings.IdleMs = 1;
    PortLink link(display, std::make_unique<InlineInvoker>(), nullptr, timings);
    link.Start();

    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> done{0};
    int failed = 0; // read after Stop, which joins the link thread
    for (auto _ : state) {
        const int before = done.load();
        link.Request(block, kLinkRead, 0, [&] {
            if (link.LinkResult() <= 0)
                ++failed;
            {
                std::lock_guard l(m);
                done.fetch_add(1);
            }
            // Notified after the lock is let go, so a waiting thread does
            // not wake only to wait for the lock.
            cv.notify_all();
        });
        if (wait == RequesterWait::Spinning) {
            // Now and then it lets another thread of this core run.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
            for (int k = 1; done.load() == before && std::chrono::steady_clock::now() < until; ++k)
                if (k % 64 == 0)
                    std::this_thread::yield();
        }
        if (done.load() == before) {
            std::unique_lock l(m);
            cv.wait(l, [&] { return done.load() > before; });
        }
    }
    link.Stop();
    if (failed)
        state.SkipWithError("an exchange failed");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}

// The link as the program uses it: the requester sleeps until delivery.
void LinkPath(benchmark::State& state) { RunLinkPath(state, RequesterWait::Sleeping); }

void LinkPathSpinningRequester(benchmark::State& state) { RunLinkPath(state, RequesterWait::Spinning); }

// One exchange on a connection of its own, as the link makes one per try.
bool BareExchange(const sockaddr_in& sa, int size, std::vector<uint8_t>& buf)
{
    const uint8_t header[5] = {0, 0, uint8_t(size & 0xFF), uint8_t(size >> 8), 0x50};
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return false;
    }
    ::send(fd, header, sizeof header, MSG_NOSIGNAL);
    int got = 0;
    while (got < size + 1) {
        const ssize_t n = ::recv(fd, buf.data() + got, buf.size() - size_t(got), 0);
        if (n <= 0)
            break;
        got += int(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buf.data());
    return got == size + 1;
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

void BareSocket(benchmark::State& state)
{
    const int size = int(state.range(0));
    ctlsim::Simulator sim;
    const sockaddr_in sa = Loopback(sim.serveTcp(5));
    std::vector<uint8_t> buf(size_t(size) + 1);
    for (auto _ : state) {
        if (!BareExchange(sa, size, buf)) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}

// The bare exchange measured the way LinkPath is: made by a thread of its
// own, woken by a condition variable, while the requester sleeps on another
// until the exchange is done.
void BareSocketSleepingRequester(benchmark::State& state)
{
    const int size = int(state.range(0));
    ctlsim::Simulator sim;
    const sockaddr_in sa = Loopback(sim.serveTcp(5));
    std::vector<uint8_t> buf(size_t(size) + 1);
    std::mutex m;
    std::condition_variable asked, answered;
    int requests = 0, answers = 0, failed = 0;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock l(m);
        for (;;) {
            asked.wait(l, [&] { return stop || requests > answers; });
            if (stop)
                return;
            l.unlock();
            const bool ok = BareExchange(sa, size, buf);
            l.lock();
            failed += ok ? 0 : 1;
            ++answers;
            answered.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock l(m);
        const int want = ++requests;
        asked.notify_all();
        answered.wait(l, [&] { return answers >= want; });
    }
    {
        std::lock_guard l(m);
        stop = true;
    }
    asked.notify_all();
    worker.join();
    if (failed)
        state.SkipWithError("an exchange failed");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

BENCHMARK(LinkPath)->Arg(32)->Arg(1024)->UseRealTime();
BENCHMARK(LinkPathSpinningRequester)->Arg(32)->Arg(1024)->UseRealTime();
BENCHMARK(BareSocket)->Arg(32)->Arg(1024)->UseRealTime();
BENCHMARK(BareSocketSleepingRequester)->Arg(32)->Arg(1024)->UseRealTime();
