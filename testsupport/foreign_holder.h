#pragma once
// A child process that takes something as another local user would (a
// folder's lock, memory files) and holds it until the object goes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vz::testsupport {

class ForeignHolder {
public:
    // `take` runs in the child: it changes the uid where it must and takes
    // what the child holds, answering 0 when it holds, else the child's exit
    // code. The child of a program with threads may not allocate, so what
    // `take` needs is made before. Neither pipe end goes to a program a
    // test's subject starts: one that held the release end would keep the
    // holder, and the test, waiting.
    template <class Take>
    explicit ForeignHolder(Take take)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(release_, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            release_[0] = release_[1] = -1;
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            if (const int failed = take())
                ::_exit(failed);
            if (::write(ready[1], "H", 1) != 1)
                ::_exit(100);
            char end = 0;
            ::_exit(::read(release_[0], &end, 1) < 0 ? 101 : 0);  // until the holder goes
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char held = 0;
        held_ = child_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'H';
        ::close(ready[0]);
    }
    ~ForeignHolder()
    {
        if (release_[1] >= 0)
            ::close(release_[1]);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }
    ForeignHolder(const ForeignHolder&) = delete;
    ForeignHolder& operator=(const ForeignHolder&) = delete;

    bool Held() const { return held_; }
    pid_t Pid() const { return child_; }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

} // namespace vz::testsupport
