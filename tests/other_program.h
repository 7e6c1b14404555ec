#pragma once
// Another program on the same files, for tests of two programs at once: a
// child forked before the test opens anything, so that it shares none of the
// test's open tables, locks or kept roles. The test asks it one letter at a
// time through a pipe; the child answers each with one byte, which its
// handler gives. 'q' (or the object's end) ends it.

#include <gtest/gtest.h>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

class ForkedProgram {
public:
    // `answer` runs in the child, for every letter but 'q'.
    explicit ForkedProgram(std::function<char(char)> answer)
    {
        int ask[2], reply[2];
        if (::pipe(ask) != 0 || ::pipe(reply) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ask[1]);
            ::close(reply[0]);
            char c = 0;
            while (::read(ask[0], &c, 1) == 1 && c != 'q') {
                const char r = answer(c);
                if (::write(reply[1], &r, 1) != 1)
                    break;
            }
            ::_exit(0);
        }
        ::close(ask[0]);
        ::close(reply[1]);
        ask_ = ask[1];
        answer_ = reply[0];
    }
    ~ForkedProgram()
    {
        if (pid_ <= 0)
            return;
        const char q = 'q';
        (void)!::write(ask_, &q, 1);
        ::close(ask_);
        ::close(answer_);
        ::waitpid(pid_, nullptr, 0);
    }
    ForkedProgram(const ForkedProgram &) = delete;
    ForkedProgram &operator=(const ForkedProgram &) = delete;

    // The child's answer; `silent` when it did not answer (a failure is added).
    char ask(char c, char silent)
    {
        char result = silent;
        if (::write(ask_, &c, 1) != 1 || ::read(answer_, &result, 1) != 1)
            ADD_FAILURE() << "the other program did not answer";
        return result;
    }

private:
    pid_t pid_ = -1;
    int ask_ = -1, answer_ = -1;
};
