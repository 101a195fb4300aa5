// The text input archive that reads the NV tree file. It reads exactly what
// the library's text input archive reads, and refuses input that would make
// the library allocate or index past what the file can hold: a string or
// collection longer than the rest of the file, a class number the archive
// has not reached yet, a class name for a class it already knows, and object
// tracking the writer never sets for a class (which would let a later entry
// refer to a temporary of the loader). Every refusal is an exception of the
// std::exception family, like the library's own.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include <boost/archive/detail/basic_iserializer.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/archive/text_iarchive.hpp>

class NVTreeIArchive : public boost::archive::text_iarchive_impl<NVTreeIArchive> {
 public:
  // is holds length bytes: the whole file. Reads the archive header.
  NVTreeIArchive(std::istream& is, std::size_t length);
  ~NVTreeIArchive() override;

  // The library calls these through the archive type; they follow every
  // class the archive registers, in the library's own numbering.
  void load_object(void* t, const boost::archive::detail::basic_iserializer& bis);
  void register_basic_serializer(const boost::archive::detail::basic_iserializer& bis);

 protected:
  friend class boost::archive::detail::interface_iarchive<NVTreeIArchive>;
  friend class boost::archive::detail::common_iarchive<NVTreeIArchive>;
  friend class boost::archive::basic_text_iarchive<NVTreeIArchive>;
  friend class boost::archive::text_iarchive_impl<NVTreeIArchive>;
  friend class boost::archive::load_access;

  typedef boost::archive::text_iarchive_impl<NVTreeIArchive> Base;

  template <class T>
  void load(T& t) {
    Base::load(t);
  }
  void load(std::string& s);

  template <class T>
  void load_override(T& t) {
    Base::load_override(t);
  }
  void load_override(boost::serialization::collection_size_type& t);
  void load_override(boost::archive::class_id_type& t);
  void load_override(boost::archive::class_name_type& t);
  void load_override(boost::archive::tracking_type& t);

 private:
  typedef boost::archive::detail::basic_iserializer Serializer;

  std::size_t remaining();
  void noteRegistered(const Serializer& bis);
  bool isRegistered(const Serializer& bis) const;

  std::size_t length_;
  // The classes in the order of the library's class numbers.
  std::vector<const Serializer*> registered_;
  // The class whose header is read next; null when unknown.
  const Serializer* current_;
  // A class number for a new class was read: its name comes next.
  bool expectingName_;
};

BOOST_SERIALIZATION_REGISTER_ARCHIVE(NVTreeIArchive)
