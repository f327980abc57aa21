// The same fixed answers as bench-floor-epoll, through Boost.Asio as the
// service uses it: one io_context on one thread, each connection a loop of
// async_read_some and async_write with plain callbacks. Measured beside the
// epoll floor, it shows what the event loop itself adds per request.
//
// Usage: bench-floor-asio PORT SMALL_BODY FILE_BODY   (listens on 127.0.0.1)
#include <array>
#include <boost/asio.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "floor_answers.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const floor_answers::Answers& answers)
        : socket_(std::move(socket)), answers_(answers) {}

    void read() {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](boost::system::error_code ec, std::size_t got) {
                                    if (ec) return;
                                    self->in_.append(self->buffer_.data(), got);
                                    floor_answers::answerHeads(self->answers_, self->in_, self->out_);
                                    if (self->out_.empty()) {
                                        self->read();
                                    } else {
                                        self->write();
                                    }
                                });
    }

private:
    void write() {
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              if (ec) return;
                              self->out_.clear();
                              self->read();
                          });
    }

    tcp::socket socket_;
    const floor_answers::Answers& answers_;
    std::array<char, 64 * 1024> buffer_;
    std::string in_;
    std::string out_;
};

void accept(tcp::acceptor& acceptor, const floor_answers::Answers& answers) {
    acceptor.async_accept([&acceptor, &answers](boost::system::error_code ec, tcp::socket socket) {
        if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<Session>(std::move(socket), answers)->read();
        }
        accept(acceptor, answers);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const auto [answers, listener] = floor_answers::fromArguments(argc, argv, 0);
    asio::io_context loop(1);
    tcp::acceptor acceptor(loop, tcp::v4(), listener);
    accept(acceptor, answers);
    loop.run();
}
