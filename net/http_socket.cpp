/*
 * Runs one HTTP/1.1 request at a time over the TcpClient. A Build*Request call fills `request`;
 * Exchange connects, reusing a kept connection when Connect finds one idle to the same address,
 * then pushes the request and gathers the header line by line from the receive queue. QueryStatus
 * and FetchText loop over attempts and redirects. They call Reopen after every HEAD or failure,
 * and Finish after a GET body, so a connection is kept only when its body ended exactly at its
 * framing. `stopped`, set by Stop from any thread, is checked in every wait loop.
 */
#include "net/http_socket.h"

#include <cstdio>

#include "core/var_container.h"
#include "net/http_header.h"
#include "net/url.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace {
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";
constexpr int kQueryAttempts = 3;
constexpr int kFetchAttempts = 10;
} // namespace

// Falls back to the key when there is no string table or no entry, so the result is never null.
const char* net_text(const char* key) {
    const char* text = string_table ? string_table->find(key) : nullptr;
    return text ? text : key;
}

HttpSocket::HttpSocket(NotifyTarget* target) : window(target) {}

HttpSocket::~HttpSocket() {
    if (download_thread.joinable())
        download_thread.join();
    client.Close();
}

void HttpSocket::RestoreDefaults() {
    max_attempts = kDefaultMaxAttempts;
    receive_timeout = kDefaultReceiveTimeout;
    connect_timeout = kDefaultConnectTimeout;
    header_timeout = kDefaultHeaderTimeout;
    max_redirects = kDefaultMaxRedirects;
}

void HttpSocket::Post(int id, int64_t wparam, int64_t lparam) {
    if (window)
        window->post({id, static_cast<uint64_t>(wparam), lparam, {}});
}

// The text is stored before posting, so the field keeps the translated text for later reads.
void HttpSocket::PostStatus(const char* key) {
    status_text = net_text(key);
    if (window)
        window->post_status(status_text);
}

void HttpSocket::PostInfo(const std::string& text) {
    info_text = text;
    if (window)
        window->post_info(info_text);
}

// `stopped` is set before the client stops, so a loop woken by the shutdown already sees it and
// gives up instead of retrying.
void HttpSocket::Stop() {
    stopped.exchange(1);
    client.Stop();
}

void HttpSocket::Reopen() {
    // Cleared first so a following Connect never tries to reuse the connection being closed.
    kept_ = false;
    client.Close();
    client.Open();
}

bool HttpSocket::ResponseKeepsConnection() const {
    // Only a GET asks for a kept-alive connection (the HEAD says "close"); an HTTP/1.0 server
    // or one that answers "close" ends it after this response.
    if (request.find("\r\nConnection:Keep-Alive\r\n") == std::string::npos ||
        header.compare(0, 9, "HTTP/1.1 ") != 0)
        return false;
    std::string value;
    // An HTTP/1.1 answer without a Connection header keeps the connection by default.
    if (!find_header(header, "Connection", value))
        return true;
    // Lower-cases ASCII letters only, so "Close" or "keep-alive, CLOSE" both end the connection.
    for (char& ch : value)
        ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return value.find("close") == std::string::npos;
}

void HttpSocket::Finish(bool reusable) {
    // All three must hold: the body ended exactly, request and response allow keep-alive, and the
    // client finds the connection idle with nothing readable.
    if (reusable && ResponseKeepsConnection() && client.ReadyForNext())
        kept_ = true;
    else
        Reopen();
}

bool HttpSocket::Connect(const std::string& host, uint16_t port) {
    if (host.empty())
        return false;
    uint32_t ip = 0;
    if (!TcpClient::ResolveIPv4(host, ip)) {
        PostStatus("ConnectFail");
        return false;
    }
    char address[32];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", (ip >> 24) & 255, (ip >> 16) & 255,
                  (ip >> 8) & 255, ip & 255);
    // A connection kept from the last response to the same address carries this request
    // too; a fresh connection costs a handshake and three threads.
    reused_ = kept_ && kept_port_ == port && kept_address_ == address && client.Reuse();
    // Cleared whether or not reuse succeeded: a kept connection carries one request until Finish
    // keeps it again.
    kept_ = false;
    if (reused_)
        return true;
    // A fresh connection starts asynchronously; its address is recorded so a later Connect can
    // match it once Finish has kept it.
    client.Close();
    client.Open();
    client.StartConnect(address, port);
    kept_address_ = address;
    kept_port_ = port;
    return true;
}

bool HttpSocket::SendAndReceiveHeader(bool& stale) {
    ChunkQueue* queue = client.send_queue();
    // A null queue, with no connection object, fails like any other send.
    if (queue && queue->Push(request.data(), request.size()) && ReceiveHeader())
        return true;
    // A kept connection that the server closed before it saw this request (its idle time ran
    // out): asked again on a fresh connection, which is no new attempt.
    stale = reused_ && header.empty() && !stopped;
    return false;
}

// Polls in 10 ms slices so a Stop is seen quickly, and ends early when no connect thread started
// or it ended without a connection. The unsigned tick difference stays correct across a wrap of
// the counter.
bool HttpSocket::WaitConnected() {
    const uint32_t start = platform::tick_ms();
    for (;;) {
        if (stopped)
            return false;
        // A connection that succeeded after a Stop still counts as failed.
        if (client.WaitForConnect(10))
            return !stopped;
        if (!client.has_connect_thread() || !client.connecting())
            return false;
        if (platform::tick_ms() - start > connect_timeout)
            return false;
    }
}

// Offset 0 sends no Range; offset 1000 adds "Range: bytes=1000-". ResponseKeepsConnection searches
// for the exact "Connection:Keep-Alive" line, so its spelling must stay.
int HttpSocket::BuildGetRequest(const std::string& host, const std::string& path, int64_t offset) {
    request = "GET " + path + " HTTP/1.1\r\n";
    request += "Host:" + host + "\r\n";
    request += "Accept:*/*\r\n";
    request += std::string("User-Agent:") + kUserAgent + "\r\n";
    request += "Connection:Keep-Alive\r\n";
    // Only the default 0 adds the header; any other value leaves it out.
    if (no_cache_control == 0)
        request += "Cache-Control: no-cache\r\n";
    if (offset > 0)
        request += "Range: bytes=" + std::to_string(offset) + "-\r\n";
    request += "\r\n";
    return static_cast<int>(request.size());
}

int HttpSocket::BuildHeadRequest(const std::string& host, const std::string& path) {
    request = "HEAD " + path + " HTTP/1.1\r\n";
    request += "Host:" + host + "\r\n";
    request += "Accept:*/*\r\n";
    request += std::string("User-Agent:") + kUserAgent + "\r\n";
    // Asking for close means ResponseKeepsConnection never keeps a HEAD's connection.
    request += "Connection:close\r\n";
    request += "\r\n";
    return static_cast<int>(request.size());
}

bool HttpSocket::ReceiveHeader() {
    header.clear();
    ChunkQueue* queue = client.receive_queue();
    if (!queue)
        return false;
    uint32_t last = platform::tick_ms();
    Chunk chunk;
    for (;;) {
        if (stopped)
            return false;
        if (queue->Pop(chunk)) {
            last = platform::tick_ms();
            // Refuses a chunk that would take the header past 64 KiB before it is appended.
            if (header.size() + chunk.size() > kMaxHeaderSize)
                return false; // never used, and never written anywhere
            header.append(chunk.data(), chunk.size());
            // The receive thread hands on one complete line per chunk, so the header ends at a
            // chunk that is itself an empty line. An empty line arriving as the first chunk is
            // kept, and reading goes on.
            const bool empty_line = (chunk.size() == 2 && chunk.data()[0] == '\r') ||
                                    (chunk.size() == 1 && chunk.data()[0] == '\n');
            if (empty_line && header.size() > chunk.size())
                return true;
            continue;
        }
        if (!client.connected()) {
            if (queue->count() > 0)
                continue; // lines that arrived before the connection ended come first
            return false;
        }
        // Silence counts from the last chunk, so a slow but steady header never times out.
        if (platform::tick_ms() - last > header_timeout)
            return false;
        queue->event().wait(TcpClient::kWaitMs);
    }
}

int64_t HttpSocket::ParseContentSize() const {
    return parse_content_size(header);
}

bool HttpSocket::ParseLocation(const std::string& base, std::string& out) const {
    std::string target;
    // False when there is no non-empty Location or when resolve_url can't combine it with `base`.
    return parse_location(header, target) && resolve_url(base, target, out);
}

bool HttpSocket::SetLocalPath(const std::string& path) {
    // "/files/a.zip?v=2" gives "a.zip"; "/files/" leaves an empty name and fails.
    const std::string object = path.substr(0, path.find_first_of("?#"));
    const size_t slash = object.rfind('/');
    const std::string name = slash == std::string::npos ? object : object.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == ':' || c == 0x7F)
            return false;
    }
    local_path = platform::join_path("launcher", name);
    return true;
}

bool HttpSocket::Exchange(const std::string& host, uint16_t port) {
    // Repeats only for a stale kept connection. Reopen clears kept_, so the second Connect opens a
    // fresh connection and the loop runs at most twice.
    for (;;) {
        if (!Connect(host, port))
            return false;
        if (!WaitConnected()) {
            Reopen();
            return false;
        }
        bool stale = false;
        if (SendAndReceiveHeader(stale))
            return true;
        Reopen();
        if (!stale)
            return false;
    }
}

int HttpSocket::QueryStatus(const std::string& target) {
    Url u;
    if (!parse_url(target, u))
        return -1;
    std::string current = target;
    int redirects = 0;
    // Only failed exchanges and unparsable status lines use up attempts; redirects are bounded by
    // max_redirects instead.
    for (int attempt = 0; attempt < kQueryAttempts;) {
        if (stopped)
            return -1;
        BuildHeadRequest(u.host, u.path);
        if (!Exchange(u.host, u.port)) {
            ++attempt;
            continue;
        }
        const int code = parse_status_code(header);
        std::string next;
        const bool redirect = code >= 300 && code <= 398 && ParseLocation(current, next);
        // Every HEAD asked for close, so its connection is never kept.
        Reopen();
        if (code < 0) {
            ++attempt;
            continue;
        }
        // A 3xx code without a usable Location, or a redirect past the limit, is returned as the
        // final code.
        if (!redirect || redirects >= max_redirects || !parse_url(next, u))
            return code;
        ++redirects; // a redirect is no failed attempt
        current = next;
    }
    return -1;
}

bool HttpSocket::FetchText(const std::string& target, std::string& out) {
    out.clear();
    Url u;
    if (!parse_url(target, u))
        return false;
    std::string current = target;
    int redirects = 0;
    Chunk chunk;
    for (int attempt = 0; attempt < kFetchAttempts;) {
        if (stopped)
            return false;
        BuildGetRequest(u.host, u.path, 0);
        if (!Exchange(u.host, u.port)) {
            ++attempt;
            continue;
        }
        const int code = parse_status_code(header);
        std::string next;
        if (code >= 300 && code <= 398 && ParseLocation(current, next)) {
            Reopen();
            if (redirects >= max_redirects || !parse_url(next, u))
                return false;
            ++redirects;
            current = next;
            continue;
        }
        if (code != 200) {
            Reopen();
            return false;
        }
        const bool chunked = is_chunked(header);
        std::string value;
        const int64_t length =
            !chunked && find_header(header, "Content-Length", value) ? parse_size(value) : -1;
        // Anything over 16 MiB is refused before reading.
        if (length > static_cast<int64_t>(kMaxTextSize)) {
            Reopen();
            return false;
        }
        ChunkedDecoder decoder;
        std::string body;
        bool complete = false;
        bool failed = false;
        // A zero length completes without reading. The receive thread already idled itself at the
        // header's end, so Finish can keep the connection.
        if (length == 0) {
            complete = true;
        } else {
            // Tells the receive thread how much body to take: chunked framing, an exact count, or
            // everything until the peer closes.
            client.set_remaining(chunked      ? TcpClient::kChunked
                                 : length > 0 ? length
                                              : TcpClient::kUntilClose);
        }
        ChunkQueue* queue = client.receive_queue();
        uint32_t silence = platform::tick_ms();
        while (!complete && !failed && queue) {
            if (stopped) {
                Reopen();
                return false;
            }
            if (queue->Pop(chunk)) {
                silence = platform::tick_ms();
                const std::string_view data(chunk.data(), chunk.size());
                if (chunked) {
                    // Bytes past the last chunk belong to no response.
                    failed = decoder.Feed(data, body) != data.size() || decoder.failed();
                    complete = decoder.done();
                } else {
                    body.append(data);
                    // With length 100, chunks of 60 and 40 complete the body; a second chunk of 41
                    // bytes would make it 101 and fail.
                    complete = length > 0 && static_cast<int64_t>(body.size()) >= length;
                    failed = length > 0 && static_cast<int64_t>(body.size()) > length;
                }
                failed = failed || body.size() > kMaxTextSize;
                continue;
            }
            if (!client.connected()) {
                if (queue->count() > 0)
                    continue;
                break;
            }
            // A silence of receive_timeout ms since the last chunk ends the read; an unframed body
            // then counts as ended.
            if (platform::tick_ms() - silence > receive_timeout)
                break;
            queue->event().wait(TcpClient::kWaitMs);
        }
        // The connection is kept only after a body that ended exactly and cleanly.
        Finish(complete && !failed);
        if (failed)
            return false;
        // Without framing the body ends when the server closes or falls silent.
        if (complete || (length < 0 && !chunked))
            out = std::move(body);
        // An empty result uses up an attempt, and the whole GET is sent again, up to
        // kFetchAttempts times.
        if (!out.empty())
            return true;
        ++attempt;
    }
    return false;
}
