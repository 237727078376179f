// Bm25Weight::for_terms needs the searcher, which the segment library (home of the rest of
// Bm25Weight, for the postings writer) cannot see.
#include <fmt/format.h>

#include "engine/common/panic.h"
#include "engine/core/searcher.h"
#include "engine/query/bm25.h"

namespace quarrix {

namespace {

// The two field-wide figures a BM25 weight is built on: the document count that becomes N in the
// idf, and the average norm that scales document length.
struct FieldTotals {
    uint64_t docs = 0;
    float average = 0.0f;
};

// The documents of every segment, deleted ones included, and the field's average norm over
// them.
Result<FieldTotals> field_totals(const Searcher& searcher, Field field) {
    // Both counts are summed as integers before the one division, so larger segments weigh more:
    // 500 tokens in 100 documents and 2300 in 300 give 2800 / 400 = 7, not the mean of the two
    // segment averages.
    uint64_t total_tokens = 0;
    uint64_t total_docs = 0;
    for (const SegmentReader& reader : searcher.segment_readers()) {
        const std::shared_ptr<const InvertedIndexReader> inverted =
            QX_TRY(reader.inverted_index(field));
        total_tokens += inverted->total_num_tokens();
        total_docs += reader.max_doc();
    }
    return FieldTotals{total_docs,
                       static_cast<float>(total_tokens) / static_cast<float>(total_docs)};
}

}  // namespace

Result<Bm25Weight> Bm25Weight::for_terms(const Searcher& searcher, const std::vector<Term>& terms) {
    std::vector<uint64_t> doc_freqs;
    doc_freqs.reserve(terms.size());
    for (const Term& term : terms) {
        // Pushed in the order of the terms, since the frequencies are matched to the terms by
        // position alone.
        doc_freqs.push_back(QX_TRY(searcher.doc_freq(term)));
    }
    return for_terms_with_doc_freqs(searcher, terms, doc_freqs);
}

Result<Bm25Weight> Bm25Weight::for_terms_with_doc_freqs(const Searcher& searcher,
                                                        const std::vector<Term>& terms,
                                                        const std::vector<uint64_t>& doc_freqs) {
    QX_CHECK(!terms.empty(), "Bm25 requires at least one term");
    // The totals are read for this one field, so a term of another field would be scored against
    // the wrong average norm.
    const Field field = terms[0].field();
    for (const Term& term : terms) {
        QX_CHECK(term.field() == field, "All terms must belong to the same field.");
    }
    QX_CHECK(doc_freqs.size() == terms.size(), "one document frequency per term");
    const FieldTotals totals = QX_TRY(field_totals(searcher, field));
    // A single term keeps its two counts, from which idf_explanation later builds the full
    // formula; a sum of idfs has no single n to show.
    if (terms.size() == 1) {
        return for_one_term(doc_freqs[0], totals.docs, totals.average);
    }
    // Added in term order, in floats; a term listed twice counts twice.
    float idf = 0.0f;
    for (const uint64_t doc_freq : doc_freqs) {
        idf += bm25_idf(doc_freq, totals.docs);
    }
    return from_idf(Explanation("idf", idf), totals.average);
}

Result<Bm25Weight> Bm25Weight::for_term_with_doc_freq(const Searcher& searcher,
                                                      const Term& term,
                                                      uint64_t doc_freq) {
    const FieldTotals totals = QX_TRY(field_totals(searcher, term.field()));
    return for_one_term(doc_freq, totals.docs, totals.average);
}

}  // namespace quarrix
