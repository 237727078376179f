/*
 * Keeps the term buffer and the stack of path lengths in step. Pushing, popping and writing a leaf
 * each begin from a length on the stack, so the type code and value of the previous leaf are cut
 * off without a separate cleanup step. The typed setters map their value to 64 bits and share one
 * routine that closes the path and appends the bytes.
 */
#include "engine/indexer/json_term_writer.h"

#include <array>

#include "engine/schema/numeric_mapping.h"

namespace quarrix {

JsonTermWriter JsonTermWriter::wrap(Term& term) {
    term.truncate(Term::HEADER_LEN);
    term.as_mut_slice()[Term::HEADER_LEN - 1] = type_code(Type::Json);
    JsonTermWriter writer(term);
    // The root entry is never popped, so path_stack_.back() is valid in every method.
    writer.path_stack_.push_back(Term::HEADER_LEN);
    return writer;
}

void JsonTermWriter::push_path_segment(std::string_view key) {
    term_->truncate(path_stack_.back());
    if (path_stack_.size() > 1) {
        // A value written under the parent path turned its separator into the end of path.
        term_->as_mut_slice().back() = JSON_PATH_SEGMENT_SEP;
    }
    term_->append_bytes(as_bytes(key));
    const std::array<uint8_t, 1> sep = {JSON_PATH_SEGMENT_SEP};
    term_->append_bytes(sep);
    // The length includes the separator: pushing `a` and then `b` makes the stack 5, 7, 9.
    path_stack_.push_back(term_->len());
}

void JsonTermWriter::pop_path_segment() {
    if (path_stack_.size() > 1) {
        path_stack_.pop_back();
    }
    term_->truncate(path_stack_.back());
}

void JsonTermWriter::close_path_and_set_type(Type type) {
    term_->truncate(path_stack_.back());
    // At the root the last byte is the head's type code, which must stay `j`.
    if (path_stack_.size() > 1) {
        term_->as_mut_slice().back() = JSON_END_OF_PATH;
    }
    const std::array<uint8_t, 1> code = {type_code(type)};
    term_->append_bytes(code);
}

void JsonTermWriter::set_fast_bytes(Type type, uint64_t mapped) {
    close_path_and_set_type(type);
    std::array<uint8_t, 8> bytes{};
    for (size_t i = 0; i < 8; ++i) {
        // Most significant byte first, so that comparing bytes compares numbers: 255 ends in 00 FF
        // and sorts before 256, which ends in 01 00.
        bytes[i] = static_cast<uint8_t>(mapped >> (8 * (7 - i)));
    }
    term_->append_bytes(bytes);
}

void JsonTermWriter::set_fast_value(uint64_t value) {
    set_fast_bytes(Type::U64, value);
}

void JsonTermWriter::set_fast_value(int64_t value) {
    set_fast_bytes(Type::I64, i64_to_u64(value));
}

void JsonTermWriter::set_fast_value(double value) {
    set_fast_bytes(Type::F64, f64_to_u64(value));
}

void JsonTermWriter::set_fast_value(DateTime value) {
    set_fast_bytes(Type::Date, i64_to_u64(timestamp_secs(value)));
}

}  // namespace quarrix
