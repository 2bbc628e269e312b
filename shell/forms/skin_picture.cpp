/*
 * Decodes the skin picture ahead of time on another thread or on demand, with a mutex guarding the
 * shared future that links the two.
 */
#include "shell/forms/skin_picture.h"

#include <QString>
#include <future>
#include <mutex>

namespace {

QImage DecodeSkin() {
  return QImage(QStringLiteral(":/skin/kalvar_skin.png")).convertToFormat(QImage::Format_RGB32);
}

std::mutex skinLock;
std::shared_future<QImage> skin;

}  // namespace

void PreloadSkinPicture() {
  std::lock_guard<std::mutex> lock(skinLock);
  if (!skin.valid()) skin = std::async(std::launch::async, DecodeSkin).share();
}

QImage SkinPicture() {
  std::shared_future<QImage> decoding;
  {
    // Only the future is copied under the lock, so waiting for the decoding holds up no other
    // caller at the mutex.
    std::lock_guard<std::mutex> lock(skinLock);
    decoding = skin;
  }
  return decoding.valid() ? decoding.get() : DecodeSkin();
}
