/*
 * Splits one read service between two doors. A door's Start passes the request on and keeps a copy
 * in its own list; the handlers set on the service look a notice's request up there and call the
 * owning door's handlers. The service must outlive this object, whose destructor takes those
 * handlers off again.
 */
#include "app/shared_reads.h"

#include <algorithm>

namespace tolvane {

SharedReads::SharedReads(Fetcher& service)
    : service_(service), crawl_(*this, &service), aside_(*this, nullptr) {
  service_.SetHandlers(Fetcher::Handlers{[this](const PageRequest& request, FetchStatus status) {
                                           const Door& door = DoorOf(request);
                                           if (door.handlers().progress)
                                             door.handlers().progress(request, status);
                                         },
                                         [this](const PageRequest& request, FetchResult result) {
                                           Door& door = DoorOf(request);
                                           // Forgotten before the handler runs, so InFlight no
                                           // longer counts this read when the handler asks or
                                           // starts another.
                                           door.Forget(request);
                                           if (door.handlers().completion)
                                             door.handlers().completion(request, std::move(result));
                                         }});
}

SharedReads::~SharedReads() { service_.SetHandlers({}); }

SharedReads::Door& SharedReads::DoorOf(const PageRequest& request) {
  return aside_.Owns(request) ? aside_ : crawl_;
}

bool SharedReads::Door::Start(const PageRequest& request) {
  if (!owner_.service_.Start(request)) return false;
  // Listed only once the service has accepted it; a refused read is never counted as in flight.
  in_flight_.push_back(request);
  return true;
}

void SharedReads::Door::Cancel(const PageRequest& request) {
  // A request this door does not hold, finished ones included, never reaches the service.
  if (!Owns(request)) return;
  Forget(request);
  owner_.service_.Cancel(request);
}

void SharedReads::Door::CancelAll() {
  // Only this door's reads: the other's go on.
  const std::vector<PageRequest> mine = std::move(in_flight_);
  in_flight_.clear();
  for (const PageRequest& request : mine) owner_.service_.Cancel(request);
}

bool SharedReads::Door::Owns(const PageRequest& request) const {
  return std::find(in_flight_.begin(), in_flight_.end(), request) != in_flight_.end();
}

void SharedReads::Door::Forget(const PageRequest& request) {
  // Erases one entry at most: of two equal reads the other stays counted.
  const auto it = std::find(in_flight_.begin(), in_flight_.end(), request);
  if (it != in_flight_.end()) in_flight_.erase(it);
}

}  // namespace tolvane
