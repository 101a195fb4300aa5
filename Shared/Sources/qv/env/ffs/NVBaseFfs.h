// The stored values of the store on the flash file system and their form in
// the NV tree file (a boost serialization text archive). Each class has one
// serialize function for both directions: the base object, then its items.
// NVIntegerFfs and NVStringFfs are registered with the archive before the
// map and so are known by number; the table classes travel by their
// exported names.
#pragma once

#include <string>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/assume_abstract.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include "INVBase.h"
#include "NVTreeOArchive.h"

// A table read from a file must hold as many rows as it claims; a damaged
// one is refused like any other malformed file (std::exception).
void checkLoaded(std::size_t rows, int tblSize);

// Defaults: every typed access fails; the indexed forms accept row 0 only
// (another row stops the program) and answer as the plain forms.
class NVBaseFfs : public INVBase {
 public:
  using INVBase::size;
  int get(int& out) override;
  int get(int& out, unsigned index) override;
  int get(std::string& out) override;
  int get(std::string& out, unsigned index) override;
  unsigned get(char* p, unsigned n, unsigned offset) override;
  unsigned get(char* p, unsigned n, unsigned index, unsigned offset) override;
  int set(int value) override;
  int set(int value, unsigned index) override;
  int set(const std::string& value) override;
  int set(const std::string& value, unsigned index) override;
  int set(const unsigned char* p, unsigned n, unsigned offset) override;
  int set(const unsigned char* p, unsigned n, unsigned index, unsigned offset) override;
  int type() const override;
  unsigned size(unsigned index) const override;

  // The value in the NV tree file: its class, then its items.
  virtual void writeTo(NVTreeOArchive& archive, const std::string& key) const = 0;

  ~NVBaseFfs() override;

 protected:
  // Every stored value made while an NVLoadScope is open is listed in it.
  NVBaseFfs();

 private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive&, const unsigned) {}
};

BOOST_SERIALIZATION_ASSUME_ABSTRACT(NVBaseFfs)

class NVIntegerFfs : public NVBaseFfs {
 public:
  NVIntegerFfs();
  explicit NVIntegerFfs(int n);

  using NVBaseFfs::get;
  using NVBaseFfs::set;
  using NVBaseFfs::size;
  int get(int& out) override;
  int set(int value) override;
  int type() const override;
  unsigned size() const override;
  unsigned tblSize() const override;
  void writeTo(NVTreeOArchive& archive, const std::string& key) const override;

 private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive& ar, const unsigned) {
    ar& boost::serialization::make_nvp("NVBaseFfs", boost::serialization::base_object<NVBaseFfs>(*this));
    ar& boost::serialization::make_nvp("n_", n_);
  }

  int n_;
};

class NVStringFfs : public NVBaseFfs {
 public:
  NVStringFfs();

  using NVBaseFfs::get;
  using NVBaseFfs::set;
  using NVBaseFfs::size;
  int get(std::string& out) override;
  int set(const std::string& value) override;
  int type() const override;
  unsigned size() const override;
  unsigned tblSize() const override;
  void writeTo(NVTreeOArchive& archive, const std::string& key) const override;

 private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive& ar, const unsigned) {
    ar& boost::serialization::make_nvp("NVBaseFfs", boost::serialization::base_object<NVBaseFfs>(*this));
    ar& boost::serialization::make_nvp("s_", s_);
  }

  std::string s_;
};

// Rows outside the table are refused with -1.
class NVIntegerTblColumnFfs : public NVBaseFfs {
 public:
  NVIntegerTblColumnFfs();
  // tblSize rows of 0.
  explicit NVIntegerTblColumnFfs(int tblSize);

  using NVBaseFfs::get;
  using NVBaseFfs::set;
  using NVBaseFfs::size;
  int get(int& out, unsigned index) override;
  int set(int value, unsigned index) override;
  int type() const override;
  unsigned size() const override;
  unsigned tblSize() const override;
  void writeTo(NVTreeOArchive& archive, const std::string& key) const override;

 private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive& ar, const unsigned) {
    ar& boost::serialization::make_nvp("NVBaseFfs", boost::serialization::base_object<NVBaseFfs>(*this));
    ar& boost::serialization::make_nvp("val_", val_);
    ar& boost::serialization::make_nvp("tblSize_", tblSize_);
    checkLoaded(val_.size(), tblSize_);
  }

  std::vector<int> val_;
  int tblSize_;
};

// Rows outside the table are refused with -1.
class NVStringTblColumnFfs : public NVBaseFfs {
 public:
  NVStringTblColumnFfs();
  // tblSize empty rows; size is the variable's largest value in bytes.
  NVStringTblColumnFfs(int tblSize, int size);

  using NVBaseFfs::get;
  using NVBaseFfs::set;
  using NVBaseFfs::size;
  int get(std::string& out, unsigned index) override;
  int set(const std::string& value, unsigned index) override;
  int type() const override;
  unsigned size() const override;
  unsigned tblSize() const override;
  void writeTo(NVTreeOArchive& archive, const std::string& key) const override;

 private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive& ar, const unsigned) {
    ar& boost::serialization::make_nvp("NVBaseFfs", boost::serialization::base_object<NVBaseFfs>(*this));
    ar& boost::serialization::make_nvp("s_", s_);
    ar& boost::serialization::make_nvp("tblSize_", tblSize_);
    ar& boost::serialization::make_nvp("size_", size_);
    checkLoaded(s_.size(), tblSize_);
  }

  std::vector<std::string> s_;
  int tblSize_;
  int size_;
};

// Lists the stored values that a file load creates, so that the store can
// delete every one that no entry took over: the library leaves a value
// behind when a load fails inside it or when a file repeats a path. One
// scope at a time.
class NVLoadScope {
 public:
  NVLoadScope();
  ~NVLoadScope();

  const std::vector<NVBaseFfs*>& created() const { return created_; }

 private:
  friend class NVBaseFfs;
  NVLoadScope(const NVLoadScope&) = delete;
  NVLoadScope& operator=(const NVLoadScope&) = delete;

  std::vector<NVBaseFfs*> created_;
};


BOOST_CLASS_EXPORT_KEY2(NVIntegerFfs, "NVIntegerFfs")
BOOST_CLASS_EXPORT_KEY2(NVStringFfs, "NVStringFfs")
BOOST_CLASS_EXPORT_KEY2(NVIntegerTblColumnFfs, "NVIntegerTblColumnFfs")
BOOST_CLASS_EXPORT_KEY2(NVStringTblColumnFfs, "NVStringTblColumnFfs")
