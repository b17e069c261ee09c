// Clients whose decode steps a test watches: after each step that handed a
// picture out, what the test keeps of it (the picture's MD5, or the MD5 of
// what a display surface then holds), in the order shown. Works over any of
// the stream clients, which all hand their pictures out in m_pVideoData.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "h264_fixture.h"
#include "video_render_fixture.h"

namespace livetest {

template <class Client>
class Watched : public Client {
 public:
  ~Watched() override { this->OnStop(); }  // the threads call into this class: they end first
  int DecodeStream() override {
    const int r = Client::DecodeStream();
    if (this->m_pVideoData != nullptr) {
      std::string seen = See();
      if (!seen.empty()) {
        std::lock_guard<std::mutex> lock(mu_);
        md5s_.push_back(std::move(seen));
      }
    }
    this->m_pVideoData = nullptr;  // set again only by a picture that comes out
    return r;
  }
  std::vector<std::string> Md5s() {
    std::lock_guard<std::mutex> lock(mu_);
    return md5s_;
  }
  size_t Pictures() { return Md5s().size(); }

 protected:
  // What is kept of the picture just handed out; "" keeps nothing.
  virtual std::string See() {
    return Md5Hex(this->m_pVideoData, static_cast<size_t>(this->GetVideoWidth()) * this->GetVideoHeigth() * 2);
  }

 private:
  std::mutex mu_;
  std::vector<std::string> md5s_;
};

// Keeps the MD5 of the YUY2 that the client's channel surface holds after
// the picture was drawn (the preview on).
template <class Client>
class TileWatched : public Watched<Client> {
 public:
  ~TileWatched() override { this->OnStop(); }

 protected:
  std::string See() override {
    const std::vector<unsigned char> picture =
        vrtest::ReadSurface(this->m_pVideoRender->m_pSurface[this->GetScreenID()],
                            static_cast<int>(this->GetVideoWidth()), static_cast<int>(this->GetVideoHeigth()));
    return picture.empty() ? std::string() : Md5Hex(picture.data(), picture.size());
  }
};

}  // namespace livetest
