/*
 * Checks how IRIs are validated, split into parts and resolved against a base. Tests are mostly
 * tables of an input and the answer it must give, run through one loop with a trace that names the
 * failing row. Yes-or-no checks come first, then the parsed parts, the wording and offset of
 * errors, relative references, and resolution. The last test feeds every prefix of one dense IRI
 * to the parser and the resolver. The tests share no state, so they can run in any order.
 */
#include "rdf/iri.h"

#include <gtest/gtest.h>

#include <string>

namespace wren::rdf {
namespace {

TEST(Iri, ValidatesAbsoluteIris) {
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"http://example.org/a", true},
      {"http://example.org", true},
      {"http://example.org/", true},
      {"http://iec.ch/TC57/2013/CIM-schema-cim16#ACLineSegment", true},
      {"urn:uuid:0a1b2c3d-0000-1111-2222-333344445555", true},
      {"mailto:someone@example.org", true},
      {"x1+y.z:abc", true},
      {"file:///tmp/a%20b", true},
      {"http://user:pw@host:8080/p?q=1&r=2#frag", true},
      {"http://[::1]:80/", true},
      {"http://[2001:db8::7]/c", true},
      {"http://[1:2:3:4:5:6:7:8]/", true},
      {"http://[::ffff:192.0.2.1]/", true},
      {"http://[v7.fe80::a+en1]/", true},
      {"http://192.0.2.16/", true},
      {"http://h/?", true},
      {"http://h/#", true},
      {"http://h:/", true},
      {"http://\xC3\xA9x.org/\xE2\x82\xAC", true},          // é, €
      {"http://h/?\xEE\x80\x80", true},                      // U+E000 private use, in a query
      {"tag:a,b:c/d@e!$&'()*+,;=", true},
      {"s:", true},
      {"", false},
      {"example.org/a", false},
      {"1abc:def", false},
      {"ab_c:d", false},
      {":x", false},
      {"http://h/a b", false},
      {"http://h/a<b", false},
      {"http://h/a>b", false},
      {"http://h/\"", false},
      {"http://h/{x}", false},
      {"http://h/a|b", false},
      {"http://h/a\\b", false},
      {"http://h/a^b", false},
      {"http://h/a`b", false},
      {"http://h/%zz", false},
      {"http://h/%4", false},
      {"http://h:80a/", false},
      {"http://[::1/", false},
      {"http://[1:2:3:4:5:6:7]/", false},
      {"http://[1::2::3]/", false},
      {"http://[g::1]/", false},
      {"http://h/#a#b", false},
      {"http://h/\xC3", false},                              // cut UTF-8
      {"http://h/\xC0\xAF", false},                          // overlong
      {"http://h/\xED\xA0\x80", false},                      // surrogate
      {"http://h/\xEE\x80\x80", false},                      // private use outside a query
      {"http://h/\xC2\x85", false},                          // a C1 control is no ucschar
      {"http://h/a\nb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(is_absolute_iri(c.text), c.valid);
  }
}

// Every ASCII byte in each part of an IRI, against the grammar's own sets:
// the parts allow different bytes, and each is checked by a table of them.
TEST(Iri, AllowsEachAsciiByteWhereTheGrammarDoes) {
  // A membership test on a set written out as text. The loop starts at 1, so the zero byte is not
  // tried.
  const auto in = [](char c, std::string_view set) { return set.find(c) != std::string_view::npos; };
  const std::string_view plain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=";
  for (int b = 1; b < 128; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    // Bytes that end or start a part, or begin an escape, are other tests'.
    if (!in(c, "%#?/@:[]")) {
      EXPECT_EQ(is_absolute_iri(std::string("http://a") + c + "b/"), in(c, plain));         // host
      EXPECT_EQ(is_absolute_iri(std::string("http://a") + c + "b@h/"), in(c, plain));       // user
      EXPECT_EQ(is_absolute_iri(std::string("urn:a") + c + "b"), in(c, plain));             // path
    }
    if (c == '#' || c == '%') continue;
    const bool pchar = in(c, plain) || in(c, ":@");
    // In a path '?' starts the query, so the IRI stays valid although '?' is no path byte. Inside
    // a query or fragment it is plain data, which is why the last two checks still include it.
    if (c != '?') {
      EXPECT_EQ(is_absolute_iri(std::string("http://h/a") + c + "b/c"), pchar || c == '/');  // path
      EXPECT_EQ(is_absolute_iri(std::string("x:a") + c + "b"), pchar || c == '/');          // path
    }
    EXPECT_EQ(is_absolute_iri(std::string("http://h/?a") + c + "b"), pchar || in(c, "/?"));  // query
    EXPECT_EQ(is_absolute_iri(std::string("http://h/#a") + c + "b"), pchar || in(c, "/?"));  // fragment
  }
  // A relative reference's first segment holds no ":"; later ones may.
  EXPECT_TRUE(parse_iri_reference("./a:b").ok());
  // The colon comes after a slash here, so "a" cannot be read as a scheme and the text remains a
  // relative path.
  EXPECT_TRUE(parse_iri_reference("a/b:c").ok());
  EXPECT_FALSE(parse_iri_reference("a@b c").ok());
}

TEST(Iri, GivesTheParsedParts) {
  // p refers into r, so r has to stay alive and unchanged while the parts are compared.
  util::Result<ParsedIri> r = parse_iri("http://user@example.org:8080/a/b?x=1#f");
  ASSERT_TRUE(r.ok());
  const ParsedIri& p = r.value();
  EXPECT_EQ(p.scheme, "http");
  EXPECT_EQ(p.authority, "user@example.org:8080");
  EXPECT_EQ(p.userinfo, "user");
  EXPECT_EQ(p.host, "example.org");
  EXPECT_EQ(p.port, "8080");
  EXPECT_EQ(p.path, "/a/b");
  EXPECT_EQ(p.query, "x=1");
  EXPECT_EQ(p.fragment, "f");

  // Without "//" there is no authority, and everything after the first colon is path, later colons
  // included. Missing parts must be without a value and not merely empty.
  ParsedIri u = parse_iri("urn:uuid:abc").value();
  EXPECT_EQ(u.scheme, "urn");
  EXPECT_FALSE(u.authority.has_value());
  EXPECT_EQ(u.path, "uuid:abc");
  EXPECT_FALSE(u.query.has_value());
  EXPECT_FALSE(u.fragment.has_value());

  ParsedIri e = parse_iri("http://h?#").value();
  EXPECT_EQ(e.path, "");
  EXPECT_EQ(e.query, "");
  EXPECT_EQ(e.fragment, "");
  EXPECT_EQ(recompose_iri(e), "http://h?#");
}

TEST(Iri, NamesTheFaultAndItsOffset) {
  struct Case {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"", "empty IRI at offset 0"},
      {"9a:b", "IRI does not begin with a scheme at offset 0"},
      {"ab_c:d", "IRI without scheme at offset 2"},
      {"http://h/a b", "character not allowed in path at offset 10"},
      {"http://h:8x/", "port is not a number at offset 10"},
      {"http://h/?a b", "character not allowed in query at offset 11"},
      {"http://h/#a#", "character not allowed in fragment at offset 11"},
      {"http://[zz]/", "malformed IP literal at offset 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    util::Result<ParsedIri> r = parse_iri(c.text);
    // Stops the test when a bad text parses, since error() is read next.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, util::ErrorCode::Syntax);
    EXPECT_EQ(r.error().message, c.message);
  }
}

// The empty text is a valid reference although it is no absolute IRI. The bad rows show that
// escapes and ports are checked here as well.
TEST(Iri, ParsesRelativeReferences) {
  for (std::string_view ok : {"", "a", "a/b", "/a", "//h/a", "?q", "#f", "../x", "a@b", "./a:b"}) {
    SCOPED_TRACE(std::string(ok));
    EXPECT_TRUE(parse_iri_reference(ok).ok());
  }
  for (std::string_view bad : {"a b", "<x>", "%", "//h:x/", "1a:b"}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_FALSE(parse_iri_reference(bad).ok());
  }
  // "1a:b" is a relative path whose first segment holds ":": not allowed.
}

TEST(Iri, ResolvesReferencesAgainstABase) {
  // The examples of RFC 3986 section 5.4.
  constexpr std::string_view base = "http://a/b/c/d;p?q";
  // A reference without a leading slash replaces what follows the last slash of the base path.
  // "g;x=1/../y" first becomes "/b/c/g;x=1/../y", then ".." removes "g;x=1" and leaves "/b/c/y".
  // Steps above the root are dropped, so "../../../g" gives "/g". Dots in a query or fragment are
  // left alone.
  struct Case {
    std::string_view ref;
    std::string_view expected;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ref));
    util::Result<std::string> r = resolve_iri(base, c.ref);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value(), c.expected);
  }
  EXPECT_EQ(resolve_iri("http://h", "x").value(), "http://h/x");
  // The fragment of the base is not carried over, while its path is kept for a reference that is a
  // fragment alone.
  EXPECT_EQ(resolve_iri("http://h/a#frag", "#g").value(), "http://h/a#g");
  EXPECT_FALSE(resolve_iri("relative/base", "x").ok());
  EXPECT_FALSE(resolve_iri("http://h/", "a b").ok());
}

TEST(Iri, CutInputNeverCrashes) {
  const std::string text = "http://u:p@[2001:db8::1]:8080/a/%20b/\xC3\xA9?q=\xEE\x80\x80#f";
  ASSERT_TRUE(is_absolute_iri(text));
  // The bound includes the full length, and n = 0 gives the empty text. Some prefixes are valid,
  // such as "http:", so success is accepted and a failure has to be a Syntax error. Other cuts
  // fall inside the bracketed address, the "%20" escape and the multi-byte characters.
  for (std::size_t n = 0; n <= text.size(); ++n) {
    std::string cut = text.substr(0, n);
    util::Result<ParsedIri> r = parse_iri(cut);
    if (!r.ok()) {
      EXPECT_EQ(r.error().code, util::ErrorCode::Syntax);
    }
    (void)parse_iri_reference(cut);
    (void)resolve_iri("http://b/c/d", cut);
  }
}

}  // namespace
}  // namespace wren::rdf
