// Simulated DVR servers and network cameras on loopback.
//
// A StreamServer answers the 12-byte stream request (or the 76-byte file
// request) with a 16,032-byte reply built from its ReplyConfig, then sends
// frame records as the Delivery and Faults say, while it reads stream-switch
// messages and obeys them. With a file folder it answers a file request from
// the recording file that the request names instead: the file's head, then
// its records paced by their time stamps, then an orderly close (a path that
// names no file there is closed at once). A CameraSim adds the login listener on port 5505
// of its address and serves the stream on the given port + 1.
//
// Servers run their own threads; Stop() (also run by the destructor) ends
// them within a bounded time.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QZCamStreamClient.h"  // QZCAM_LOGIN_PORT
#include "core/sync.h"
#include "dvrsim/records.h"
#include "net/tcp_socket.h"

namespace dvrsim {

struct ReplyConfig {
  BYTE version = FRAME_HEAD_VERSION;  // below 104: 16-byte frame heads
  WORD width[2] = {704, 352};         // main, sub
  WORD height[2] = {576, 288};
  BYTE codecType = 1;                 // 0 MPEG-4 part 2, else H.264
  BYTE deviceType = 16;               // 16..29, 61..159, 161..169: dual stream
  DWORD markId = 0;
};

// The reply as the server sends it.
std::vector<BYTE> BuildReply(const ReplyConfig& config);

enum class Chunking {
  kPerRecord,  // one send per record
  kCoalesced,  // `coalesce` records per send
  kFixed,      // sends of `chunk` bytes
  kRandom,     // sends of minChunk..maxChunk bytes from `seed`
};

// A camera's motion marks: `videoRecords` video records with head byte 1
// set to `motion`, then the next period; after the last the first again.
struct MotionPeriod {
  int videoRecords;
  BYTE motion;
};
// The motion byte of the `index`th video record sent (from 0).
BYTE MotionMarkAt(const std::vector<MotionPeriod>& periods, uint64_t index);

struct Delivery {
  Chunking mode = Chunking::kPerRecord;
  size_t coalesce = 4;
  size_t chunk = 1000;
  size_t minChunk = 1, maxChunk = 70000;
  uint32_t seed = 1;
  size_t replyPiece = 0;  // send the reply in pieces of this size (0: whole)
  DWORD pauseMs = 0;      // pause after each send (lets pieces arrive apart)
  bool paced = false;     // one video record per frame interval
  bool loop = false;      // start over after the last record
  // Stream records are stamped as a DVR stamps them: time stamps keep rising
  // when a looped stream starts over, and every record carries the date and
  // time it is sent (the process clock's local time). False: the records'
  // own stamps, pass after pass. Files asked for by name keep theirs.
  bool liveStamps = true;
  bool closeAtEnd = false;
  std::vector<MotionPeriod> motion;  // empty: the records' own motion bytes
};

struct Faults {
  int closeAfter = -1;     // orderly close after N records
  int resetAfter = -1;     // connection reset after N records
  int stallAfter = -1;     // send nothing more after N records, stay open
  int holdAfter = -1;      // on the first connection, Hold(true) after N records
  int faultyConnections = -1;  // the three above on the first N connections only; -1: on all
  bool neverAnswer = false;  // accept and read the request, never reply
  int silentAfter = -1;      // connections after the first N are as with neverAnswer
  bool refuse = false;       // connections are refused
  int lengthFaultAt = -1;    // record N claims `faultLength` payload bytes
  DWORD faultLength = 0x40001;
  int streamBitsAt = -1;     // video records from N on carry `streamBits`
  BYTE streamBits = 2;
  int shortAudioAt = -1;     // audio records from N on are `shortAudioLength` long
  size_t shortAudioLength = 100;
};

struct ServerConfig {
  std::string address = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
  ReplyConfig reply;
  Records streams[2];  // main and sub stream records; an empty sub stream reuses the main one
  Delivery delivery;
  Faults faults;
  // Recording files that file requests name, by their DVR path ('\'
  // separated) below this folder; empty: file requests get the reply above.
  std::string fileFolder;
};

// The file below `folder` that a DVR path names ('\' or '/' separated, at
// most the request's 64 bytes); empty for a path that is empty, absolute or
// climbs out of the folder.
std::string ResolveDvrPath(const std::string& folder, const char* path, size_t maxLength);

// A listening TCP socket whose accept a stop token interrupts.
class Listener {
 public:
  ~Listener();
  // Binds address:port; listens unless `listen` is false (then connects are
  // refused while the port stays taken).
  bool Open(const std::string& address, uint16_t port, bool listen = true, std::string* error = nullptr);
  uint16_t Port() const { return port_; }
  // A connected socket, or an invalid one on a stop or an error.
  net::TcpSocket Accept(const core::StopToken& stop);
  void Close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class StreamServer {
 public:
  explicit StreamServer(ServerConfig config);
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  bool Start(std::string* error = nullptr);
  void Stop();
  uint16_t Port() const { return listener_.Port(); }

  // What clients sent: every request (12 or 76 bytes) and every stream-switch
  // request's stream id, in arrival order.
  std::vector<std::vector<BYTE>> Requests() const;
  std::vector<int> Switches() const;
  int Connections() const { return connections_.load(); }
  // Records sent on all connections so far.
  int RecordsSent() const { return recordsSent_.load(); }
  // While held, no connection sends another record of the stream.
  void Hold(bool held) { held_.store(held); }

 private:
  struct Connection;
  struct RequestedFile {
    std::vector<BYTE> head;
    Records records;
  };
  struct FileIdentity {
    ino_t inode;
    off_t size;
    time_t changedS;
    long changedNs;
    bool operator==(const FileIdentity& o) const {
      return inode == o.inode && size == o.size && changedS == o.changedS && changedNs == o.changedNs;
    }
  };
  enum class End { kHold, kClose, kReset };
  std::shared_ptr<const RequestedFile> LoadRequestedFile(const _FILE_REQUEST& request);
  void AcceptLoop();
  void Serve(Connection* c);
  void ReadSwitches(Connection* c);
  End SendRecords(Connection* c, const Records* file, size_t fileHeadSize);

  ServerConfig config_;
  Listener listener_;
  core::StopToken stop_;
  std::thread acceptThread_;
  mutable std::mutex mu_;
  std::list<std::unique_ptr<Connection>> conns_;  // guarded by mu_
  std::vector<std::vector<BYTE>> requests_;      // guarded by mu_
  std::vector<int> switches_;                    // guarded by mu_
  std::mutex filesMu_;
  std::map<std::string, std::pair<FileIdentity, std::shared_ptr<const RequestedFile>>> files_;  // by filesMu_
  std::atomic<int> connections_{0};
  std::atomic<int> recordsSent_{0};
  std::atomic<bool> held_{false};
  bool started_ = false;
};

enum class LoginAnswer {
  kAccepted,  // a reply whose byte 6 is 1
  kRefused,   // a reply whose byte 6 is 0
  kShort,     // 5 bytes, then close
  kNone,      // close without a reply
  kNever,     // keep the connection open, never answer
};

struct CameraConfig {
  std::string address = "127.0.0.2";  // each camera on its own loopback address
  uint16_t port = 8000;               // the stream listens on port + 1
  uint16_t loginPort = QZCAM_LOGIN_PORT;
  LoginAnswer login = LoginAnswer::kAccepted;
  size_t loginReplyLength = 32;  // accepted and refused replies (byte 6 set only in 7 or more)
  size_t loginReplyPiece = 0;    // send the reply in pieces of this size (0: whole)
  DWORD loginPauseMs = 0;        // pause after each piece
  ServerConfig stream;  // address and port are taken from above
};

class CameraSim {
 public:
  explicit CameraSim(CameraConfig config);
  ~CameraSim();
  bool Start(std::string* error = nullptr);
  void Stop();
  // User names and passwords of the logins seen.
  std::vector<_LOGIN_INFO> Logins() const;
  StreamServer& Stream() { return stream_; }

 private:
  void LoginLoop();
  void SendLoginReply(net::TcpSocket& s, const std::vector<BYTE>& reply);

  CameraConfig config_;
  Listener login_;
  StreamServer stream_;
  core::StopToken stop_;
  std::thread loginThread_;
  mutable std::mutex mu_;
  std::vector<_LOGIN_INFO> logins_;  // guarded by mu_
  bool started_ = false;
};

}  // namespace dvrsim
