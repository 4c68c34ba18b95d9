// Collects what the program writes to one of its message streams.
#pragma once

#include <cstdio>
#include <string>

namespace gelvane::test {

// A stream in memory. Given a FILE* slot (g_out, g_err) it takes the slot's
// place until it goes out of scope, then puts the old stream back.
class capture {
public:
    capture();
    explicit capture(std::FILE*& slot);
    ~capture();
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;

    std::FILE* file() const { return f_; }
    // Everything written so far.
    std::string str() const;

private:
    std::FILE** slot_ = nullptr;
    std::FILE* saved_ = nullptr;
    std::FILE* f_ = nullptr;
    char* buf_ = nullptr;
    std::size_t len_ = 0;
};

}  // namespace gelvane::test
