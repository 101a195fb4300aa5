/*
 * Checks each length, class number, class name and tracking flag as soon as it is read, before the
 * library acts on it. While a pointer loads, the library calls in with the class number, then a
 * new class's name, then its tracking flag. current_ and expectingName_ carry what one call
 * learned to the next, and registered_ has to grow in step with the library's class table. A
 * refusal is thrown out of the load.
 */
#include "NVTreeIArchive.h"

#include <stdexcept>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/detail/basic_pointer_iserializer.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>
#include <boost/serialization/extended_type_info.hpp>

// The library comes compiled for its own archive types only, so this type needs its own instances.
template class boost::archive::detail::archive_serializer_map<NVTreeIArchive>;
template class boost::archive::basic_text_iarchive<NVTreeIArchive>;
template class boost::archive::text_iarchive_impl<NVTreeIArchive>;

namespace {
[[noreturn]] void refuse(const std::string& what) {
  throw std::runtime_error("NV tree file: " + what);
}
}  // namespace

NVTreeIArchive::NVTreeIArchive(std::istream& is, std::size_t length)
    : Base(is, 0), length_(length), current_(nullptr), expectingName_(false) {
  // Called in the body because the header's signature goes through the checked string load, which
  // needs length_.
  init();
}

NVTreeIArchive::~NVTreeIArchive() {}

std::size_t NVTreeIArchive::remaining() {
  // tellg gives -1 once the stream has failed, which counts as nothing left.
  std::streamoff position = is.tellg();
  if (position < 0 || static_cast<std::size_t>(position) > length_) return 0;
  return length_ - static_cast<std::size_t>(position);
}

bool NVTreeIArchive::isRegistered(const Serializer& bis) const {
  for (const Serializer* known : registered_) {
    if (&known->get_eti() == &bis.get_eti()) return true;
  }
  return false;
}

void NVTreeIArchive::noteRegistered(const Serializer& bis) {
  if (!isRegistered(bis)) registered_.push_back(&bis);
}

void NVTreeIArchive::register_basic_serializer(const Serializer& bis) {
  noteRegistered(bis);
  Base::register_basic_serializer(bis);
}

void NVTreeIArchive::load_object(void* t, const Serializer& bis) {
  noteRegistered(bis);
  const Serializer* outer = current_;
  // Set before the library's call, which reads the tracking flag inside it; a nested object puts
  // this one back when it ends.
  current_ = &bis;
  Base::load_object(t, bis);
  current_ = outer;
}

// The library sizes the string before reading it.
void NVTreeIArchive::load(std::string& s) {
  std::size_t size = 0;
  Base::load(size);
  // Drops the single blank after the length, so for "5 hello" the check counts from the h on.
  is.get();
  if (size > remaining()) refuse("string longer than the file");
  s.resize(size);
  if (size > 0) is.read(&s[0], static_cast<std::streamsize>(size));
  if (!is) refuse("string cut short");
}

// The library reserves the collection before reading its elements, and every
// element takes at least one byte.
void NVTreeIArchive::load_override(boost::serialization::collection_size_type& t) {
  Base::load_override(t);
  if (static_cast<std::size_t>(t) > remaining()) refuse("collection longer than the file");
}

// The library indexes its class table with this number before checking it.
void NVTreeIArchive::load_override(boost::archive::class_id_type& t) {
  Base::load_override(t);
  int id = t;
  expectingName_ = false;
  if (id == -1) return;  // a null pointer
  // With 3 classes known, 0 to 2 pick one of them, 3 announces a new one and 4 is refused.
  if (id < 0 || static_cast<std::size_t>(id) > registered_.size()) refuse("class number out of range");
  if (static_cast<std::size_t>(id) == registered_.size()) {
    expectingName_ = true;
    current_ = nullptr;
  } else {
    current_ = registered_[static_cast<std::size_t>(id)];
  }
}

// A new class number must name a class that the loader can create and that
// the archive does not know yet; the library takes the name's class for the
// next number without checking either.
void NVTreeIArchive::load_override(boost::archive::class_name_type& t) {
  Base::load_override(t);
  if (!expectingName_) refuse("unexpected class name");
  expectingName_ = false;
  const char* key = t;
  const boost::serialization::extended_type_info* eti =
      key[0] ? boost::serialization::extended_type_info::find(key) : nullptr;
  if (eti == nullptr) refuse(std::string("unknown class ") + key);
  const boost::archive::detail::basic_serializer* found =
      boost::archive::detail::archive_serializer_map<NVTreeIArchive>::find(*eti);
  if (found == nullptr) refuse(std::string("class not loadable ") + key);
  const Serializer& bis =
      static_cast<const boost::archive::detail::basic_pointer_iserializer*>(found)
          ->get_basic_serializer();
  if (isRegistered(bis)) refuse(std::string("class named twice ") + key);
  // Lands at the index equal to the number just read, as only the current size passes for a new
  // class.
  registered_.push_back(&bis);
  current_ = &bis;
}

void NVTreeIArchive::load_override(boost::archive::tracking_type& t) {
  Base::load_override(t);
  // A clear flag passes for any class; a set one needs a known class that the loader tracks too.
  if (t && (current_ == nullptr || !current_->tracking(get_flags()))) {
    refuse("object tracking for a class never tracked");
  }
}
