#include "engine/fastfield/multivalue_writer.h"

#include "engine/common/panic.h"

namespace quarrix {

namespace {

// [start, end) of document `doc` in a list whose documents start at `doc_index`.
std::pair<uint64_t, uint64_t> doc_range(const std::vector<uint64_t>& doc_index,
                                        size_t total,
                                        DocId doc) {
    QX_CHECK(doc < doc_index.size(), "fast field writer asked for a document it does not hold");
    const uint64_t end = size_t{doc} + 1 < doc_index.size() ? doc_index[size_t{doc} + 1] : total;
    return {doc_index[doc], end};
}

}  // namespace

std::span<const uint64_t> MultiValuedFastFieldWriter::get_vals(DocId doc) const {
    const auto [start, end] = doc_range(doc_index_, vals_.size(), doc);
    return std::span(vals_).subspan(start, end - start);
}

void BytesFastFieldWriter::add_doc(Bytes bytes) {
    doc_index_.push_back(vals_.size());
    vals_.insert(vals_.end(), bytes.begin(), bytes.end());
}

Bytes BytesFastFieldWriter::get_bytes(DocId doc) const {
    const auto [start, end] = doc_range(doc_index_, vals_.size(), doc);
    return Bytes(vals_).subspan(start, end - start);
}

}  // namespace quarrix
