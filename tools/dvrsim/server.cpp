/*
 * Simulates a DVR's stream port and a camera's login port over TCP. Listener wraps a bound socket
 * whose Accept waits on both the socket and a stop token. StreamServer's accept thread gives each
 * connection a serve thread that reads one stream or file request and answers with a reply head.
 * That thread then starts a reader thread for stream switches, sends records with the configured
 * chunking, pacing and faults, and ends the connection by FIN, reset or holding it open. Requests,
 * switches and the connection list are shared under mu_ and the parsed-file cache under filesMu_;
 * CameraSim adds a login listener and runs a StreamServer on the port after config.port.
 */
#include "dvrsim/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "core/clock.h"
#include "wire/FileHead.h"

namespace dvrsim {

// Zero-fills the head first, so every field not set here goes out as zero; index 0 of width and
// height is the main stream, 1 the sub stream.
std::vector<BYTE> BuildReply(const ReplyConfig& c) {
  auto head = std::make_unique<_FILE_HEAD>();
  std::memset(head.get(), 0, sizeof *head);
  head->byMark0 = 1;
  head->byVersion = c.version;
  head->wWidth = c.width[0];
  head->wSubWidth = c.width[1];
  head->wHeight = c.height[0];
  head->wSubHeight = c.height[1];
  head->byCodecType = c.codecType;
  head->byDeviceType = c.deviceType;
  head->dwMarkId = c.markId;
  std::vector<BYTE> out(FILE_HEAD_SIZE);
  EncodeFileHead(*head, out.data());
  return out;
}

// strnlen bounds a path field that need not end in NUL. After backslashes become slashes, an
// absolute path or any empty, '.' or '..' component gives an empty result. So "a//b", "a/" and
// "../x" are refused while "d\x.rec" becomes folder/d/x.rec.
std::string ResolveDvrPath(const std::string& folder, const char* path, size_t maxLength) {
  std::string relative(path, strnlen(path, maxLength));
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (relative.empty() || relative[0] == '/') return {};
  // Runs to size inclusive so the part after the last slash is checked too; at ends at size + 1.
  for (size_t at = 0; at <= relative.size();) {
    size_t end = relative.find('/', at);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return {};
    at = end + 1;
  }
  return folder + "/" + relative;
}

namespace {

// What a looped stream's stamps get in the next pass so that its first
// record follows the last one sent by the stream's own frame step (the gap
// between its last two video records; 40 ms without one).
DWORD NextPassOffset(const Records& stream, DWORD lastSent) {
  DWORD step = 40;
  const Record* later = nullptr;
  for (auto it = stream.rbegin(); it != stream.rend(); ++it) {
    if (it->head.byKind != FRAME_KIND_VIDEO) continue;
    if (later == nullptr) {
      later = &*it;
    } else {
      // Stamps that do not increase keep the 40 ms default.
      if (later->head.dwTimeStamp > it->head.dwTimeStamp) step = later->head.dwTimeStamp - it->head.dwTimeStamp;
      break;
    }
  }
  // With video stamps 0, 40, ..., 960 and 960 last sent, the step is 40 and the offset 1000, so
  // the next pass starts at 1000. The stream must not be empty; the caller checks that.
  return lastSent + step - stream.front().head.dwTimeStamp;
}

// The date and time of sending, as a DVR stamps its records.
void StampNow(_FRAME_HEAD* head) {
  const core::SystemTime now = core::GetClock().LocalTime();
  head->dwDateTime = PackDateTime({now.year, now.month, now.day, now.hour, now.minute, now.second});
  head->wMilliSecond = static_cast<WORD>(now.milliseconds);
}

}  // namespace

// ---- Listener ---------------------------------------------------------------

Listener::~Listener() { Close(); }

bool Listener::Open(const std::string& address, uint16_t port, bool listen, std::string* error) {
  Close();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    if (error) *error = "not an IPv4 address: " + address;
    return false;
  }
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // With listen false the socket is only bound, so the port is taken but connections to it are
  // refused.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listen && ::listen(fd_, SOMAXCONN) != 0)) {
    if (error) *error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    Close();
    return false;
  }
  socklen_t len = sizeof a;
  // Reads back the bound port, which is the one the kernel chose when `port` is 0.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  return true;
}

net::TcpSocket Listener::Accept(const core::StopToken& stop) {
  while (fd_ >= 0 && !stop.StopRequested()) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
    // An interrupted poll is retried; another poll error, a readable stop fd or a closed listener
    // returns an invalid socket.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      int one = 1;
      // Turns off Nagle's algorithm so the small pieces the delivery modes send leave at once
      // instead of being merged.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return net::TcpSocket::Adopt(fd);
    }
  }
  return net::TcpSocket();
}

void Listener::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// ---- StreamServer -----------------------------------------------------------

struct StreamServer::Connection {
  core::StopToken stop;  // ends this connection's waits
  net::TcpSocket socket;
  std::thread serve;
  std::thread reader;
  // Written by the reader thread on a switch and read by SendRecords, hence atomic; it only holds
  // 0 or 1.
  std::atomic<int> wantedStream{0};
  // Set last by Serve, so that AcceptLoop can join and free the connection.
  std::atomic<bool> done{false};
  int number = 0;  // 1 for the server's first connection
};

StreamServer::StreamServer(ServerConfig config) : config_(std::move(config)) {}

StreamServer::~StreamServer() { Stop(); }

bool StreamServer::Start(std::string* error) {
  if (started_) return true;
  // The refuse fault opens the port without listening and starts no accept thread.
  if (!listener_.Open(config_.address, config_.port, !config_.faults.refuse, error)) return false;
  stop_.Reset();
  started_ = true;
  if (!config_.faults.refuse) acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void StreamServer::Stop() {
  if (!started_) return;
  stop_.RequestStop();
  // The accept thread is joined first so no connection is added while the list is taken.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::list<std::unique_ptr<Connection>> conns;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The list is moved out under the lock and the serve threads are joined outside it. Serve
    // takes mu_ to log its request, so joining under the lock could deadlock.
    conns.swap(conns_);
  }
  for (auto& c : conns) {
    c->stop.RequestStop();
    if (c->serve.joinable()) c->serve.join();
  }
  listener_.Close();
  started_ = false;
}

std::vector<std::vector<BYTE>> StreamServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<int> StreamServer::Switches() const {
  std::lock_guard<std::mutex> lock(mu_);
  return switches_;
}

void StreamServer::AcceptLoop() {
  for (;;) {
    net::TcpSocket s = listener_.Accept(stop_);
    if (!s.IsValid()) return;
    auto c = std::make_unique<Connection>();
    c->socket = std::move(s);
    c->socket.SetStopToken(&c->stop);
    // The raw pointer stays valid for the serve thread because conns_ owns the Connection and
    // erases it only after done is set and its thread joined.
    Connection* raw = c.get();
    std::lock_guard<std::mutex> lock(mu_);
    // Connections that have ended are let go here.
    for (auto it = conns_.begin(); it != conns_.end();) {
      if ((*it)->done) {
        (*it)->serve.join();
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
    conns_.push_back(std::move(c));
    // Numbered under mu_, from 1, which the per-connection faults compare against.
    raw->number = ++connections_;
    raw->serve = std::thread([this, raw] { Serve(raw); });
  }
}

// The head and the records of the file that `request` names, each file
// parsed once while it stays as it was (same inode, size and change time);
// null for a path that names no good recording file below the folder.
std::shared_ptr<const StreamServer::RequestedFile> StreamServer::LoadRequestedFile(const _FILE_REQUEST& request) {
  const std::string path = ResolveDvrPath(config_.fileFolder, request.szPath, FILE_REQUEST_PATH_SIZE);
  if (path.empty()) return nullptr;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return nullptr;
  // Uses st_mtim, the modification time, with inode and size, so a file replaced or rewritten is
  // parsed again.
  const FileIdentity identity{st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  // filesMu_ is held while parsing, so concurrent requests for one file parse it once. The
  // returned shared pointer keeps a file's data alive after its cache entry is replaced.
  std::lock_guard<std::mutex> lock(filesMu_);
  auto cached = files_.find(path);
  if (cached != files_.end() && cached->second.first == identity) return cached->second.second;
  auto file = std::make_shared<RequestedFile>();
  std::ifstream in(path, std::ios::binary);
  file->head.assign(FILE_HEAD_SIZE, 0);
  if (!in.read(reinterpret_cast<char*>(file->head.data()), static_cast<std::streamsize>(file->head.size()))) {
    // A read or parse failure drops any stale cache entry so the next request tries again.
    files_.erase(path);
    return nullptr;
  }
  std::string error;
  file->records = LoadRecordingFile(path, &error);
  if (!error.empty()) {
    files_.erase(path);
    return nullptr;
  }
  files_[path] = {identity, file};
  return file;
}

void StreamServer::Serve(Connection* c) {
  const Faults& f = config_.faults;
  // silentAfter counts connections: with 2, the third and later connections get no reply and are
  // held open.
  const bool silent = f.neverAnswer || (f.silentAfter >= 0 && c->number > f.silentAfter);
  BYTE request[FILE_REQUEST_SIZE];
  // The buffer fits the longer file request; the stream request is read first and its kind decides
  // whether the rest follows.
  size_t length = STREAM_REQUEST_SIZE;
  bool ok = c->socket.RecvExact(request, STREAM_REQUEST_SIZE) == net::IoStatus::kOk;
  if (ok && wire::GetU16(request) == MSG_KIND_FILE_REQUEST) {
    length = FILE_REQUEST_SIZE;
    ok = c->socket.RecvExact(request + STREAM_REQUEST_SIZE, FILE_REQUEST_SIZE - STREAM_REQUEST_SIZE) ==
         net::IoStatus::kOk;
  }
  if (ok) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.emplace_back(request, request + length);
    // Only the low bit is kept, so it always indexes streams[0] or streams[1].
    if (wire::GetU16(request) == MSG_KIND_STREAM_REQUEST) c->wantedStream = DecodeStreamRequest(request).byStreamId & 1;
  }
  // A file request with a folder is answered from the file it names.
  std::shared_ptr<const RequestedFile> file;
  std::vector<BYTE> reply;
  // A file request without a folder is answered like a stream request, from the configured reply
  // and streams.
  const bool fromFile = ok && length == FILE_REQUEST_SIZE && !config_.fileFolder.empty();
  if (fromFile) {
    file = LoadRequestedFile(DecodeFileRequest(request));
    // A file that cannot be loaded ends the connection with a FIN and no reply.
    ok = file != nullptr;
    if (ok) reply = file->head;
  }
  if (ok && !silent) {
    if (!fromFile) reply = BuildReply(config_.reply);
    // A replyPiece of 0 sends the reply whole; otherwise every piece is followed by a pause of at
    // least 2 ms, even with pauseMs 0.
    size_t piece = config_.delivery.replyPiece == 0 ? reply.size() : config_.delivery.replyPiece;
    for (size_t at = 0; ok && at < reply.size(); at += piece) {
      ok = c->socket.SendAll(reply.data() + at, std::min(piece, reply.size() - at)) == net::IoStatus::kOk;
      if (piece < reply.size()) c->stop.SleepFor(std::max<DWORD>(config_.delivery.pauseMs, 2));
    }
  }
  End end = End::kClose;
  if (ok) {
    // The reader starts after the reply, so switches are read while records go out.
    c->reader = std::thread([this, c] { ReadSwitches(c); });
    end = silent ? End::kHold
                 : SendRecords(c, fromFile ? &file->records : nullptr, fromFile ? FrameHeadSizeForVersion(reply[3]) : 0);
  }
  switch (end) {
    case End::kHold:  // stalled, idle or silent: until the peer or a stop ends it
      break;
    case End::kClose:  // orderly: FIN, then wait for the peer to close
      shutdown(c->socket.Fd(), SHUT_WR);
      break;
    case End::kReset: {
      // Stopping the connection ends the reader's blocked receive; with a zero linger the close
      // then sends a reset instead of a FIN.
      c->stop.RequestStop();
      if (c->reader.joinable()) c->reader.join();
      linger lg{1, 0};
      setsockopt(c->socket.Fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      break;
    }
  }
  // After a FIN or a hold this waits for the reader, which returns when the peer closes or the
  // connection is stopped.
  if (c->reader.joinable()) c->reader.join();
  c->socket.Close();
  c->done = true;
}

void StreamServer::ReadSwitches(Connection* c) {
  BYTE msg[STREAM_SWITCH_SIZE];
  // Messages are fixed-size; one of another kind is skipped, and a failed receive ends the thread.
  while (c->socket.RecvExact(msg, sizeof msg) == net::IoStatus::kOk) {
    _STREAM_SWITCH sw = DecodeStreamSwitch(msg);
    if (sw.byKind != MSG_KIND_STREAM_SWITCH) continue;
    c->wantedStream = sw.wStreamId & 1;
    std::lock_guard<std::mutex> lock(mu_);
    switches_.push_back(sw.wStreamId);
  }
}

// Sends the records as the delivery and the faults say, or a file's records
// paced by their time stamps; tells how the connection is to end.
StreamServer::End StreamServer::SendRecords(Connection* c, const Records* file, size_t fileHeadSize) {
  const Delivery& d = config_.delivery;
  const Faults& f = config_.faults;
  const size_t h = file != nullptr ? fileHeadSize : FrameHeadSizeForVersion(config_.reply.version);
  bool firstVideo = true;
  DWORD lastStamp = 0;
  std::mt19937 rng(d.seed);
  // A size in [minChunk, maxChunk], e.g. 1 + r % 3 for 1 to 3; seeding from the delivery makes the
  // sizes repeat from run to run.
  auto nextRandom = [&] { return d.minChunk + rng() % (d.maxChunk - d.minChunk + 1); };
  size_t randomPiece = nextRandom();
  std::vector<BYTE> pending;
  int current = c->wantedStream;
  DWORD passOffset = 0;     // added to a looped stream's stamps in this pass
  DWORD lastLiveStamp = 0;  // the last stamp sent
  size_t cursor = 0;
  int sent = 0;
  uint64_t videoSent = 0;  // video records, for the motion marks

  // Sends the pending bytes in the delivery's pieces; with `all` false a
  // piece that is not complete yet stays pending.
  auto flush = [&](bool all) {
    size_t at = 0;
    auto send = [&](size_t n) {
      if (c->socket.SendAll(pending.data() + at, n) != net::IoStatus::kOk) return false;
      at += n;
      if (d.pauseMs > 0) c->stop.SleepFor(d.pauseMs);
      return true;
    };
    bool ok = true;
    switch (d.mode) {
      case Chunking::kPerRecord:
        ok = send(pending.size());
        break;
      case Chunking::kCoalesced:
        // sent is counted after the record is appended, so with coalesce 3 the bytes go out after
        // the 3rd, 6th, 9th record.
        if (all || sent % static_cast<int>(std::max<size_t>(d.coalesce, 1)) == 0) ok = send(pending.size());
        break;
      case Chunking::kFixed:
        while (ok && pending.size() - at >= d.chunk) ok = send(d.chunk);
        break;
      case Chunking::kRandom:
        while (ok && pending.size() - at >= randomPiece) {
          ok = send(randomPiece);
          // The next size is drawn only after a piece is sent, so a pending size carries over
          // between flushes.
          randomPiece = nextRandom();
        }
        break;
    }
    if (ok && all && at < pending.size()) ok = send(pending.size() - at);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    return ok;
  };

  for (;;) {
    if (c->stop.StopRequested()) return End::kClose;
    // Faults hit only the first faultyConnections connections, or all when it is negative. They
    // are checked before the next record, so closeAfter 5 sends exactly 5 records.
    if ((f.faultyConnections < 0 || c->number <= f.faultyConnections) &&
        (sent == f.closeAfter || sent == f.resetAfter || sent == f.stallAfter)) {
      if (!flush(true)) return End::kClose;
      // When counts coincide, stall wins over reset and reset over close.
      return sent == f.stallAfter ? End::kHold : sent == f.resetAfter ? End::kReset : End::kClose;
    }
    if (c->number == 1 && sent == f.holdAfter) {  // once: the record after it is sent next
      if (!flush(true)) return End::kClose;
      held_.store(true);
    }
    // held_ is shared by every connection, so this pauses all of them, polling every 10 ms, until
    // it is cleared or this connection is stopped.
    while (held_.load())
      if (!c->stop.SleepFor(10)) return End::kClose;
    if (file != nullptr) {
      if (cursor >= file->size()) {
        flush(true);
        return End::kClose;
      }
      const Record& r = (*file)[cursor++];
      if (r.head.byKind == FRAME_KIND_VIDEO) {
        // Each later video record waits the gap between its stamp and the previous video stamp,
        // after the queued bytes are sent. Audio and non-increasing stamps add no pause.
        if (!firstVideo && r.head.dwTimeStamp > lastStamp) {
          if (!flush(true) || !c->stop.SleepFor(r.head.dwTimeStamp - lastStamp)) return End::kClose;
        }
        firstVideo = false;
        lastStamp = r.head.dwTimeStamp;
      }
      AppendRecordBytes(r, h, &pending);
      ++sent;
      ++recordsSent_;
      if (!flush(false)) return End::kClose;
      continue;
    }
    int wanted = c->wantedStream;
    const Records* src = &config_.streams[wanted];
    // An empty sub stream falls back to the main one.
    if (src->empty()) src = &config_.streams[0];
    if (wanted != current) {
      // Go on at the next key frame of the other stream.
      current = wanted;
      // The cursor is kept across the switch, so the search starts at the same index in the new
      // stream; with no key frame left it restarts at 0.
      size_t i = cursor;
      while (i < src->size() && !((*src)[i].head.byKind == FRAME_KIND_VIDEO && (*src)[i].head.byKeyFrame)) ++i;
      cursor = i < src->size() ? i : 0;
    }
    if (cursor >= src->size()) {
      if (!d.loop || src->empty()) {
        if (!flush(true)) return End::kClose;
        // Without looping, the stream ends with a FIN or, with closeAtEnd false, is held open.
        return d.closeAtEnd ? End::kClose : End::kHold;
      }
      cursor = 0;
      // The offset is only computed with live stamps; otherwise each pass repeats the stored
      // stamps.
      if (d.liveStamps) passOffset = NextPassOffset(*src, lastLiveStamp);
    }
    // A copy, so per-connection changes never touch the configured streams.
    Record r = (*src)[cursor++];
    if (d.liveStamps) {
      r.head.dwTimeStamp += passOffset;
      lastLiveStamp = r.head.dwTimeStamp;
      StampNow(&r.head);
    }
    if (r.head.byKind == FRAME_KIND_VIDEO) r.head.byStreamId = static_cast<BYTE>(current);
    // videoSent counts only video records, so audio does not shift the motion schedule.
    if (r.head.byKind == FRAME_KIND_VIDEO && !d.motion.empty()) r.head.byMotion = MotionMarkAt(d.motion, videoSent++);
    if (f.streamBitsAt >= 0 && sent >= f.streamBitsAt && r.head.byKind == FRAME_KIND_VIDEO) {
      r.head.byStreamId = f.streamBits;
    }
    if (f.shortAudioAt >= 0 && sent >= f.shortAudioAt && r.head.byKind != FRAME_KIND_VIDEO) {
      r.payload.resize(std::min(r.payload.size(), f.shortAudioLength));
      r.head.dwLength = static_cast<DWORD>(r.payload.size());
    }
    // Only the head lies: the payload is sent unchanged, so a reader trusting dwLength loses its
    // place in the stream.
    if (sent == f.lengthFaultAt) r.head.dwLength = f.faultLength;
    AppendRecordBytes(r, h, &pending);
    ++sent;
    ++recordsSent_;
    if (!flush(false)) return End::kClose;
    // Paced mode sleeps a flat 40 ms after each video record, whatever frameIntervalMs or the
    // stamps say.
    if (d.paced && r.head.byKind == FRAME_KIND_VIDEO && !c->stop.SleepFor(40)) return End::kClose;
  }
}

// ---- CameraSim --------------------------------------------------------------

CameraSim::CameraSim(CameraConfig config)
    : config_(std::move(config)), stream_([this] {
        // The lambda reads config_, so config_ must be declared, and thus built, before stream_.
        ServerConfig s = config_.stream;
        s.address = config_.address;
        s.port = static_cast<uint16_t>(config_.port + 1);
        return s;
      }()) {}

CameraSim::~CameraSim() { Stop(); }

bool CameraSim::Start(std::string* error) {
  if (started_) return true;
  if (!login_.Open(config_.address, config_.loginPort, true, error)) return false;
  if (!stream_.Start(error)) {
    // A failed Start leaves neither port open.
    login_.Close();
    return false;
  }
  stop_.Reset();
  started_ = true;
  loginThread_ = std::thread([this] { LoginLoop(); });
  return true;
}

void CameraSim::Stop() {
  if (!started_) return;
  stop_.RequestStop();
  if (loginThread_.joinable()) loginThread_.join();
  login_.Close();
  stream_.Stop();
  started_ = false;
}

std::vector<_LOGIN_INFO> CameraSim::Logins() const {
  std::lock_guard<std::mutex> lock(mu_);
  return logins_;
}

void CameraSim::LoginLoop() {
  for (;;) {
    // Logins are handled one connection at a time, so a login kept open blocks the next.
    net::TcpSocket s = login_.Accept(stop_);
    if (!s.IsValid()) return;
    s.SetStopToken(&stop_);
    BYTE msg[LOGIN_INFO_SIZE];
    if (s.RecvExact(msg, sizeof msg) != net::IoStatus::kOk) continue;
    {
      std::lock_guard<std::mutex> lock(mu_);
      logins_.push_back(DecodeLoginInfo(msg));
    }
    std::vector<BYTE> reply(config_.loginReplyLength, 0);
    switch (config_.login) {
      case LoginAnswer::kAccepted:
        // A reply shorter than LOGIN_REPLY_NEEDED goes out all zero even when accepted.
        if (reply.size() >= LOGIN_REPLY_NEEDED) reply[6] = 1;
        SendLoginReply(s, reply);
        break;
      case LoginAnswer::kRefused:
        SendLoginReply(s, reply);
        break;
      case LoginAnswer::kShort:
        reply[6] = 1;  // never reaches the client
        // Only 5 bytes are sent, so the reply is cut off before byte 6.
        s.SendAll(reply.data(), 5);
        break;
      case LoginAnswer::kNone:
        break;
      case LoginAnswer::kNever: {
        BYTE sink[64];
        size_t got;
        // Reads and discards until the peer closes or a stop, keeping the login open without
        // answering.
        while (s.RecvSome(sink, sizeof sink, &got) == net::IoStatus::kOk) {
        }
        break;
      }
    }
    // The camera closes the login connection once it has answered.
  }
}

void CameraSim::SendLoginReply(net::TcpSocket& s, const std::vector<BYTE>& reply) {
  // A loginReplyPiece of 0 sends the reply whole; the pause follows every piece, the last
  // included.
  const size_t piece = config_.loginReplyPiece > 0 ? config_.loginReplyPiece : reply.size();
  for (size_t at = 0; at < reply.size(); at += piece) {
    if (s.SendAll(reply.data() + at, std::min(piece, reply.size() - at)) != net::IoStatus::kOk) return;
    if (config_.loginPauseMs > 0 && !stop_.SleepFor(config_.loginPauseMs)) return;
  }
}

// Periods repeat as one cycle of their video-record counts, negative counts taken as 0. With {3
// records, 0} then {2 records, 1} the cycle is 5: index 7 wraps to 2, inside the first period,
// giving 0, while index 4 gives 1. An empty or all-zero schedule gives 0.
BYTE MotionMarkAt(const std::vector<MotionPeriod>& periods, uint64_t index) {
  uint64_t cycle = 0;
  for (const auto& p : periods) cycle += static_cast<uint64_t>(std::max(p.videoRecords, 0));
  if (cycle == 0) return 0;
  index %= cycle;
  for (const auto& p : periods) {
    const uint64_t n = static_cast<uint64_t>(std::max(p.videoRecords, 0));
    if (index < n) return p.motion;
    index -= n;
  }
  return 0;
}

}  // namespace dvrsim
