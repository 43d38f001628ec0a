// SPDX-License-Identifier: MIT
// Named pipes that a program opens in turn, each given the same content by one writer.
#pragma once

#include "temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// count named pipes, fifo1 to fifoN in a folder of their own, whose operands
// are relative to that folder. The writer opens each as soon as a reader
// has, so a program that opens them in order gets content from each in
// turn; one that stops early leaves the writer to give up at destruction.
class Fifos {
public:
    Fifos(int count, std::string content) : content_(std::move(content))
    {
        for (int i = 1; i <= count; ++i) {
            operands_.push_back("fifo" + std::to_string(i));
            std::string path = (dir_.path() / operands_.back()).string();
            if (mkfifo(path.c_str(), 0600) != 0)
                throw std::system_error(errno, std::generic_category(), "mkfifo " + path);
        }
        writer_ = std::thread([this] { serve(); });
    }
    Fifos(const Fifos &) = delete;
    Fifos &operator=(const Fifos &) = delete;
    ~Fifos()
    {
        stop_ = true;
        writer_.join();
    }

    [[nodiscard]] std::string folder() const
    {
        return dir_.path().string();
    }
    [[nodiscard]] const std::vector<std::string> &operands() const
    {
        return operands_;
    }

private:
    // An open for writing that does not wait fails until there is a reader,
    // so the writer can stop while a pipe is still unread.
    void serve()
    {
        for (const std::string &operand : operands_) {
            const std::string path = (dir_.path() / operand).string();
            int fd = -1;
            while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
                if (stop_)
                    return;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            fcntl(fd, F_SETFL, 0);
            for (std::size_t done = 0; done < content_.size();) {
                ssize_t n = write(fd, content_.data() + done, content_.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            close(fd);
        }
    }

    TempDir dir_;
    std::string content_;
    std::vector<std::string> operands_;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};
