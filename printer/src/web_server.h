#pragma once
// The live printer's browser view and JSON API over HTTP (cpp-httplib): the received pages newest
// first with their text, live updates (Server-Sent Events), the simulated state and its switches.
// Only its own routes are served, nothing from the file system; requests, bodies, connections
// and live views are bounded; the state changes only for a JSON request, which another site's
// page cannot send without the server's consent.
#include "page_store.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace vp {

class LivePrinter;

struct WebLimits {
    std::size_t workers = 8;       // requests served at once
    std::size_t waiting = 16;      // connections accepted and waiting for a worker; then the
                                   // listen queue holds them
    std::size_t liveViews = 4;     // open live update streams (each holds a worker)
    std::size_t maxBody = 16384;   // bytes of a request body
    int timeoutSeconds = 5;        // reading a request, writing an answer
    int keepAliveSeconds = 2;      // an idle kept-alive connection holds a worker this long
    int heartbeatMs = 10000;       // a comment line on a quiet live stream: a gone viewer is noticed
    int liveFirstMs = 1000;        // a viewer's first live stream lasts this long, each next one
    int liveLongestMs = 30000;     // twice as long, up to this
    int liveRetryMs = 2500;        // then the browser comes back after this long
};

// "PORT" or "ADDR:PORT" into the address (127.0.0.1 without one) and the port; false when it is
// neither (an IPv4 address and a port 0..65535).
bool parseHttpEndpoint(const std::string &text, std::string &addr, int &port);

class WebServer {
public:
    // Carries out control connection commands ("paper end", "cover open", ...) in order; false
    // and `error` set when the printer does not take them.
    using Controller = std::function<bool(const std::vector<std::string> &commands, std::string &error)>;

    WebServer(PageStore &store, Controller control, WebLimits limits = {});
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Listens on "[ADDR:]PORT" (port 0: a free one) and serves on threads of its own.
    bool start(const std::string &endpoint, std::string &error);
    void stop();
    int port() const { return m_port; }
    const std::string &address() const { return m_address; }

private:
    struct Queue;
    void routes();

    PageStore &m_store;
    Controller m_control;
    WebLimits m_limits;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::shared_ptr<Queue> m_queue;
    std::shared_ptr<std::atomic<int>> m_streams;
    std::string m_address;
    int m_port = 0;
};

// A controller that hands the commands to the live printer's serving thread and waits (at most
// two seconds) for their answer.
WebServer::Controller liveController(LivePrinter &printer);

// The browser page (HTML with its script), served at "/".
extern const char *const kWebPage;

} // namespace vp
