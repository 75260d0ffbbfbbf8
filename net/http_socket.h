#pragma once
// HttpSocket: the launcher's HTTP/1.1 client over its one TcpClient. One request at a time.
// A GET asks for a kept-alive connection: when its response ended exactly where its framing
// says (Content-Length or the last chunk) and the server keeps the connection, the next
// request to the same address goes over it; otherwise, and after every HEAD (which asks for
// "close") or failure, the client is closed and re-opened for a fresh connection. A request
// whose kept connection turns out closed by the server is sent again on a fresh one.
//
// Services for the update engine:
//   QueryStatus(url)          HEAD request; follows redirects (at most max_redirects) and
//                             returns the final status code, or -1 (unparsable URL, stopped,
//                             no answer after 3 attempts).
//   FetchText(url, out)       GET of a small document into memory (Content-Length or chunked
//                             framing, else until the server closes). False unless the final
//                             answer is 200 with a non-empty body.
//   DownloadFile(url, target) the resumable download (Download, on download_thread): `url`
//                             may hold several comma-separated mirror URLs; `target` empty
//                             writes "launcher/" + the URL's last path segment. Waits for
//                             the download thread and returns `done`.
//   Stop()                    from any thread: aborts the running work within about 150 ms;
//                             afterwards every service fails at once until `stopped` is
//                             cleared by the owner.
//
// Settings are plain fields: the client download raises max_attempts, receive_timeout and
// connect_timeout for its duration and calls RestoreDefaults afterwards.
//
// Progress, states and the texts of requests and headers go to `window` (may be null) as the
// notifications of core/notify.h.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "core/notify.h"
#include "net/tcp_client.h"
#include "platform/file.h"

class HttpSocket {
  public:
    static constexpr int kDefaultMaxAttempts = 10;
    static constexpr uint32_t kDefaultReceiveTimeout = 6000;
    static constexpr uint32_t kDefaultConnectTimeout = 10000;
    static constexpr uint32_t kDefaultHeaderTimeout = 12000;
    static constexpr int kDefaultMaxRedirects = 20;
    static constexpr size_t kMaxTextSize = 16u << 20; // FetchText bodies

    explicit HttpSocket(NotifyTarget* window = nullptr);
    ~HttpSocket(); // the owner must have stopped and waited for the download first
    HttpSocket(const HttpSocket&) = delete;
    HttpSocket& operator=(const HttpSocket&) = delete;

    void Stop();

    bool Connect(const std::string& host, uint16_t port);
    // Builds the GET request into `request`; returns its length in bytes.
    int BuildGetRequest(const std::string& host, const std::string& path, int64_t offset);
    int BuildHeadRequest(const std::string& host, const std::string& path);
    // Collects a response header (up to its empty line) into `header`. False when stopped,
    // when the connection ends, after header_timeout ms of silence, or past kMaxHeaderSize.
    bool ReceiveHeader();
    int64_t ParseContentSize() const;
    // The redirect target of `header` resolved against `base` into an absolute URL.
    bool ParseLocation(const std::string& base, std::string& out) const;
    // local_path = "launcher/" + the last segment of `path` (query left out). False when that
    // segment can't be a file name of its own (empty, "." or "..", or holding a separator,
    // ':' or a control character).
    bool SetLocalPath(const std::string& path);

    int QueryStatus(const std::string& url);
    bool FetchText(const std::string& url, std::string& out);

    bool DownloadFile(const std::string& url, const std::string& target = {});
    static unsigned DownloadThread(HttpSocket* socket);
    void Download();

    void RestoreDefaults();

    // Public so the owner and the tests can set and read them, as the conventions say.
    NotifyTarget* window = nullptr;
    TcpClient client;
    std::string request;
    std::string header;
    std::string url;
    std::string local_path;
    std::string target_path;
    platform::File file;
    int64_t current_size = 0;
    int64_t total_size = -1;
    std::string status_text;
    std::string info_text;
    std::thread download_thread;
    std::atomic<int> stopped{0};
    std::atomic<int> done{0};
    int no_cache_control = 0;
    int attempts = 0;

    int max_attempts = kDefaultMaxAttempts;
    uint32_t receive_timeout = kDefaultReceiveTimeout;
    uint32_t connect_timeout = kDefaultConnectTimeout;
    uint32_t header_timeout = kDefaultHeaderTimeout;
    int max_redirects = kDefaultMaxRedirects;

  private:
    enum class AttemptEnd { Redirect, Retry, Success, GiveUp, End };
    AttemptEnd Attempt(int& redirects);
    AttemptEnd ReceiveBody();
    // After Connect: waits for the connection in slices of at most 10 ms.
    bool WaitConnected();
    // One exchange: connect, send `request`, receive the header. False on any failure (the
    // client is then closed and re-opened).
    bool Exchange(const std::string& host, uint16_t port);
    // Closes and re-opens the client: the next request makes a fresh connection.
    void Reopen();
    // After a response: keeps the connection for the next request when `reusable` (the body
    // was read exactly) and the server allows it, else Reopen.
    void Finish(bool reusable);
    bool ResponseKeepsConnection() const;
    // Pushes `request` and receives the header. `stale` tells a failure of a reused
    // connection before any answer.
    bool SendAndReceiveHeader(bool& stale);
    void Post(int id, int64_t wparam, int64_t lparam = 0);
    void PostStatus(const char* key);
    void PostInfo(const std::string& text);

    bool kept_ = false;        // the client holds a parked connection to kept_address_:kept_port_
    bool reused_ = false;      // the current exchange runs over a kept connection
    bool body_framed_ = false; // the download's body is exactly its Content-Length
    std::string kept_address_;
    uint16_t kept_port_ = 0;
};

// The string-table text of `key`, or the key itself when the table has none (a missing text
// must not stop a download with an error box).
const char* net_text(const char* key);
