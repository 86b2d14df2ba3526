// The escaping of outside text for log lines, terminals and kestroctl's JSON.
#include "fuzz-common.hpp"
#include "service/common-util.hpp"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool ShowsAsItself(char32_t c, bool lineBreaksKept)
{
	// Terminal text may keep newlines and tabs; log lines may not.
	if (lineBreaksKept && (c == '\n' || c == '\t'))
		return true;
	const QChar::Category category = QChar::category(c);
	// Line and paragraph separators also count as unshowable.
	return QChar::isPrint(c) && category != QChar::Separator_Line && category != QChar::Separator_Paragraph;
}

void CheckShowsAsItself(const QString &escaped, bool lineBreaksKept)
{
	// toUcs4 judges a surrogate pair as one code point rather than two halves.
	for (const char32_t c : escaped.toUcs4()) {
		if (!ShowsAsItself(c, lineBreaksKept))
			abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	using CommUtil::Unprintable;
	// Invalid UTF-8 is replaced during decoding, so the escapers always get well-formed text.
	const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

	CheckShowsAsItself(CommUtil::escapeUnprintable(text, Unprintable::LogLine), false);
	CheckShowsAsItself(CommUtil::escapeUnprintable(text, Unprintable::Terminal), true);
	const QByteArray quoted = CommUtil::logQuoted(text);
	// A quoted value must stay on one line and be free of NULs.
	if (quoted.contains('\n') || quoted.contains('\0'))
		abort();

	// A document escaped for a terminal means the same and still drives none.
	const QJsonObject document{{"text", text}};
	// toJson indents with newlines, so the escaped document is later checked with line breaks
	// kept.
	const QString json = QString::fromUtf8(QJsonDocument(document).toJson());
	const QString escaped = CommUtil::escapeUnprintable(json, Unprintable::Json);
	if (QJsonDocument::fromJson(escaped.toUtf8()).object() != document)
		abort();
	CheckShowsAsItself(escaped, true);
	return 0;
}
