// The resumable download driver of HttpSocket.
#include <algorithm>
#include <vector>

#include "core/format.h"
#include "core/prompter.h"
#include "core/text.h"
#include "net/http_header.h"
#include "net/http_socket.h"
#include "net/url.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

// Blocks the caller: the worker thread is joined right after it starts, and the result is true
// only when Download set done to 1.
bool HttpSocket::DownloadFile(const std::string& urls, const std::string& target) {
    if (download_thread.joinable())
        download_thread.join();
    done = 0;
    attempts = 0;
    url = urls;
    no_cache_control = 0;
    target_path = target;
    download_thread = std::thread(DownloadThread, this);
    download_thread.join();
    // Cleared so a later call without a target derives the local path from the URL again.
    target_path.clear();
    return done == 1;
}

unsigned HttpSocket::DownloadThread(HttpSocket* socket) {
    socket->Download();
    return 0;
}

void HttpSocket::Download() {
    std::vector<std::string> mirrors;
    // The URL may list mirrors separated by commas; attempts start with the first.
    split_string(mirrors, url, ',');
    if (mirrors.empty())
        return;
    size_t mirror = 0;
    url = mirrors[0];
    int redirects = 0;
    for (;;) {
        const AttemptEnd end = Attempt(redirects);
        switch (end) {
        case AttemptEnd::Redirect:
            // The redirect counter lives across all attempts and mirrors of this download.
            continue; // neither a failure nor a change of mirror
        case AttemptEnd::Retry:
            file.close();
            Reopen();
            Post(WM_PROGRESS_POS, 0);
            // This break leaves only the switch; control falls to the close, Reopen and return
            // below.
            if (++attempts > max_attempts || stopped)
                break;
            // Mirrors are used in turn: with 3 mirrors, a failure on the third goes back to the
            // first.
            mirror = (mirror + 1) % mirrors.size();
            url = mirrors[mirror];
            continue;
        case AttemptEnd::Success:
            Post(WM_PROGRESS_POS, 100);
            PostInfo("download ok\r\n");
            done = 1;
            file.close();
            Finish(body_framed_);
            return;
        case AttemptEnd::GiveUp:
        case AttemptEnd::End:
            break;
        }
        file.close();
        Reopen();
        return;
    }
}

HttpSocket::AttemptEnd HttpSocket::Attempt(int& redirects) {
    // Reset each attempt; only a body whose length matches exactly sets it again.
    body_framed_ = false;
    file.close();
    Post(WM_PROGRESS_RANGE, 100);
    Post(WM_PROGRESS_POS, 0);
    if (stopped)
        return AttemptEnd::GiveUp;

    Url u;
    if (!parse_url(url, u)) {
        PostStatus("ConnectFail");
        return AttemptEnd::Retry;
    }
    if (!target_path.empty()) {
        local_path = target_path;
    } else if (!SetLocalPath(u.path)) {
        PostStatus("WriteFail");
        return AttemptEnd::End;
    }
    const bool opened = file.open(local_path, platform::OpenMode::OpenOrCreate);
    // The existing local length is where this attempt resumes; a negative size is taken as 0.
    current_size = opened ? std::max<int64_t>(file.size(), 0) : 0;

    BuildGetRequest(u.host, u.path, current_size);
    PostInfo(request);
    PostStatus("TryConnect");
    // A connection the server found stale is reopened and the request sent again; any other send
    // or header failure is a retry.
    for (;;) {
        if (!Connect(u.host, u.port))
            return AttemptEnd::Retry; // Connect has shown "ConnectFail"
        for (;;) {
            if (stopped)
                return AttemptEnd::GiveUp;
            // Waits in 10 ms steps so a stop request is seen while connecting.
            if (client.WaitForConnect(10))
                break;
            if (!client.connecting()) {
                PostStatus("ConnectFail");
                return AttemptEnd::Retry;
            }
        }
        bool stale = false;
        if (SendAndReceiveHeader(stale))
            break;
        if (stopped)
            return AttemptEnd::GiveUp;
        if (!stale)
            return AttemptEnd::Retry;
        Reopen();
    }
    PostInfo(header);

    const int code = parse_status_code(header);
    if (code < 0)
        return AttemptEnd::Retry;
    // A redirect doesn't count as an attempt; the body of the 3xx reply is never written.
    if (code >= 300 && code <= 398) {
        std::string next;
        if (!ParseLocation(url, next))
            return AttemptEnd::Retry; // its body is no part of the file
        if (++redirects > max_redirects) {
            PostStatus("TooManyRedirects");
            return AttemptEnd::GiveUp;
        }
        Reopen();
        url = next;
        return AttemptEnd::Redirect;
    }

    // From Content-Range's complete length when present, otherwise Content-Length, otherwise -1.
    total_size = ParseContentSize();
    // A complete local file is known from the size the server reports, whatever the status,
    // unless that size is the size of an error page.
    if (total_size == current_size && (code < 400 || code == 416))
        return AttemptEnd::Success;
    if (total_size == -1 || code >= 400) {
        if (code == 416) {
            // A 416 with no known length or no local file ends as success.
            if (total_size < 0 || !opened)
                return AttemptEnd::Success;
            // The local file is longer than the resource: it is no part of it.
            if (!file.truncate(0))
                PostStatus("WriteFail");
            // The emptied file is fetched again from byte 0 on the next attempt.
            return AttemptEnd::Retry;
        }
        if (code == 404) {
            // A missing resource is not retried on other mirrors.
            done = 0;
            return AttemptEnd::GiveUp;
        }
        return AttemptEnd::Retry;
    }
    if (!opened) {
        PostStatus("WriteFail");
        return AttemptEnd::End;
    }

    // A server that ignores the Range line sends the whole resource; a part that starts
    // elsewhere than asked can't be appended either.
    int64_t first = -1, complete = -1;
    const bool has_range = parse_content_range(header, first, complete);
    // A local file of 1000 bytes answered with 200 gets the whole resource, so it is emptied and
    // written from 0; a 206 starting at 500 is emptied and requested again.
    if ((code == 200 && current_size > 0) || (code == 206 && has_range && first != current_size)) {
        if (!file.truncate(0)) {
            PostStatus("WriteFail");
            return AttemptEnd::Retry;
        }
        current_size = 0;
        if (code == 206)
            return AttemptEnd::Retry; // ask again, now without a Range line
    }

    // Free space on the disk that receives the file.
    const int64_t needed = total_size - current_size + 4096;
    const std::string parent = platform::parent_path(local_path);
    const std::string folder = parent.empty() ? std::string(".") : parent;
    for (;;) {
        // A negative value means the free space is unknown, and the download goes ahead; with
        // total 10000 and 4000 local bytes, 10096 bytes are needed.
        const int64_t free = platform::free_space(folder);
        if (free < 0 || needed <= free)
            break;
        const std::string text =
            format_text("%s %I64dbytes, %s", net_text("NotEnoughSpace"),
                        static_cast<long long>(needed), net_text("PleaseFreeSpace"));
        // Any answer but Retry ends the whole process.
        if (prompter().ask(text, net_text("Warning"), PromptButtons::RetryCancel,
                           PromptIcon::Warning) != PromptAnswer::Retry)
            platform::exit_now(0);
    }

    Post(WM_PROGRESS_RANGE, 100);
    // New bytes are appended after what the file already holds.
    if (!file.seek(static_cast<uint64_t>(current_size))) {
        PostStatus("WriteFail");
        return AttemptEnd::Retry;
    }
    std::string length;
    // With total 10000 and 4000 local bytes, the body is framed only when not chunked and
    // Content-Length reads exactly 6000.
    body_framed_ = !is_chunked(header) && find_header(header, "Content-Length", length) &&
                   parse_size(length) == total_size - current_size;
    client.set_remaining(total_size - current_size);
    return ReceiveBody();
}

HttpSocket::AttemptEnd HttpSocket::ReceiveBody() {
    ChunkQueue* queue = client.receive_queue();
    if (!queue)
        return AttemptEnd::Retry;
    // silence is when data last arrived, progress when progress was last posted.
    uint32_t silence = platform::tick_ms();
    uint32_t progress = silence;
    Chunk chunk;
    for (;;) {
        // Checked before waiting, so an empty remainder finishes at once.
        if (current_size >= total_size)
            return AttemptEnd::Success;
        const uint32_t now = platform::tick_ms();
        // At most one progress report per 50 ms; unsigned subtraction stays right when the tick
        // counter wraps. The remaining size is sent in KiB.
        if (now - progress > 50) {
            progress = now;
            Post(WM_DOWNLOAD_PROGRESS, client.receive_rate(),
                 static_cast<int32_t>((total_size - current_size) / 1024));
            if (total_size > 0)
                Post(WM_PROGRESS_POS, std::min<int64_t>(100, current_size * 100 / total_size));
        }
        if (stopped)
            return AttemptEnd::GiveUp;
        // Pop takes this chunk's previous buffer back into the queue's pool.
        if (queue->Pop(chunk)) {
            if (!file.write(chunk.data(), chunk.size())) {
                PostStatus("WriteFail");
                return AttemptEnd::Retry; // the next attempt resumes after what was written
            }
            current_size += static_cast<int64_t>(chunk.size());
            silence = platform::tick_ms();
            continue;
        }
        // A closed connection is a failure only once the queue is drained, so data already
        // received is still written.
        if ((!client.connected() && queue->count() == 0) ||
            platform::tick_ms() - silence > receive_timeout) {
            PostStatus("AbnormalDisconnect");
            return AttemptEnd::Retry;
        }
        // A bounded wait, so stop requests and the silence timeout are still checked.
        queue->event().wait(TcpClient::kWaitMs);
    }
}
