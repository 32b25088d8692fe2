/*
 * Runs Lua pattern searches with a backtracking matcher that can be stopped midway. The find,
 * match, gmatch and gsub entry points prepare a MatchState once per call, then try Match from
 * successive start positions, resetting the captures before each try. Match walks the pattern and
 * recurses wherever it may have to back out, returning the end of the match or null. Captures
 * recorded in the shared state are turned into Lua values only after a try has succeeded. The work
 * is counted in that same state, so the count spans all the start positions of a call.
 */
#include "engine/LuaBoundedPatterns.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include "engine/LuaScriptServices.h"

// The matcher follows Lua 5.4's pattern rules exactly. Every function here may raise a Lua error
// (longjmp): no object with a destructor lives in these frames.
namespace {

constexpr char kEsc = '%';
constexpr char kSpecials[] = "^$*+?.([%-";
constexpr int kMaxCaptures = 32;
// Bounds the recursion of Match, and with it the use of the C stack.
constexpr int kMaxMatchDepth = 200;
// The two negative lengths mark captures that hold no text: one still open, and one that stands
// for a position. Real lengths are zero or more.
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;

// State of one search. The pointers refer to strings owned by Lua, so those strings must stay
// reachable while it is in use. Only the first level entries of capture are meaningful.
struct MatchState {
  const char* srcInit;
  const char* srcEnd;
  const char* pEnd;
  lua_State* L;
  int matchDepth;
  int level;
  uint64_t steps;
  uint64_t nextCheck;
  struct {
    const char* init;
    ptrdiff_t len;
  } capture[kMaxCaptures];
};

// The ctype functions need a value in the unsigned char range; a plain char above 127 may be
// negative.
int Uchar(char c) { return static_cast<unsigned char>(c); }

// One unit of work; every so often the budget (or, without one, the fixed limit) is consulted.
void Step(MatchState* ms, uint64_t units = 1) {
  ms->steps += units;
  if (ms->steps < ms->nextCheck) return;
  // Counted from the current total, so one large charge leads to one look at the budget, not
  // several.
  ms->nextCheck = ms->steps + kLuaPatternCheckSteps;
  if (!LuaBudgetCheck(ms->L) && ms->steps > kLuaPatternUnarmedSteps)
    luaL_error(ms->L, "%s", kLuaPatternTooComplex);
}

const char* Match(MatchState* ms, const char* s, const char* p);

// Turns a digit of the pattern into an array index: '1' becomes 0. '0' becomes -1 and is rejected,
// as is a capture that has not been closed yet.
int CheckCapture(MatchState* ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
    return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
  return l;
}

// Searches from the newest capture down, so brackets nest. In "((a)b)" the first ')' closes index
// 1 and the second closes index 0.
int CaptureToClose(MatchState* ms) {
  for (int level = ms->level - 1; level >= 0; level--)
    if (ms->capture[level].len == kCapUnfinished) return level;
  return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just after one pattern item, where a repeat suffix may stand. It checks
// syntax only and never looks at the subject.
const char* ClassEnd(MatchState* ms, const char* p) {
  switch (*p++) {
    case kEsc:
      if (p == ms->pEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
      return p + 1;
    case '[':
      if (*p == '^') p++;
      // The body runs before the test for ']', so a ']' right after the opening is an ordinary
      // member: "[]]" is a set holding one bracket. At pEnd the test reads the string's
      // terminating zero, which is not ']', and the next round raises the error.
      do {
        if (p == ms->pEnd) luaL_error(ms->L, "malformed pattern (missing ']')");
        if (*(p++) == kEsc && p < ms->pEnd) p++;
      } while (*p != ']');
      return p + 1;
    default:
      return p;
  }
}

bool MatchClass(int c, int cl) {
  bool res;
  switch (std::tolower(cl)) {
    case 'a':
      res = std::isalpha(c);
      break;
    case 'c':
      res = std::iscntrl(c);
      break;
    case 'd':
      res = std::isdigit(c);
      break;
    case 'g':
      res = std::isgraph(c);
      break;
    case 'l':
      res = std::islower(c);
      break;
    case 'p':
      res = std::ispunct(c);
      break;
    case 's':
      res = std::isspace(c);
      break;
    case 'u':
      res = std::isupper(c);
      break;
    case 'w':
      res = std::isalnum(c);
      break;
    case 'x':
      res = std::isxdigit(c);
      break;
    default:
      // A character that names no class stands for itself, which is how "%." matches a dot. This
      // returns before the inversion below.
      return cl == c;
  }
  // An upper-case letter is the complement of its class, so '7' fails %D because it passes %d.
  return std::isupper(cl) ? !res : res;
}

// Takes p at the '[' and ec at the closing ']'. The first member that fits decides; for "[^%d]"
// and '7', sig is false and %d fits, so the result is false.
bool MatchBracketClass(int c, const char* p, const char* ec) {
  bool sig = true;
  if (*(p + 1) == '^') {
    sig = false;
    p++;
  }
  while (++p < ec) {
    if (*p == kEsc) {
      p++;
      if (MatchClass(c, Uchar(*p))) return sig;
    } else if (*(p + 1) == '-' && p + 2 < ec) {
      p += 2;
      if (Uchar(*(p - 2)) <= c && c <= Uchar(*p)) return sig;
    } else if (Uchar(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

bool SingleMatch(MatchState* ms, const char* s, const char* p, const char* ep) {
  // Must come first: the end of the subject matches no item, and this is what stops MaxExpand and
  // MinExpand there.
  if (s >= ms->srcEnd) return false;
  const int c = Uchar(*s);
  switch (*p) {
    case '.':
      return true;
    case kEsc:
      return MatchClass(c, Uchar(*(p + 1)));
    case '[':
      return MatchBracketClass(c, p, ep - 1);
    default:
      return Uchar(*p) == c;
  }
}

// Takes p at the two delimiters. On "(a(b)c)" with "()" the depth goes 1, 2, 1, 0, and the result
// is the position after the last bracket.
const char* MatchBalance(MatchState* ms, const char* s, const char* p) {
  if (p >= ms->pEnd - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
  if (s >= ms->srcEnd || *s != *p) return nullptr;
  const char b = *p;
  const char e = *(p + 1);
  int cont = 1;
  while (++s < ms->srcEnd) {
    Step(ms);
    // The closing character is tested before the opening one, so equal delimiters end at their
    // next occurrence instead of nesting without end.
    if (*s == e) {
      if (--cont == 0) return s + 1;
    } else if (*s == b) {
      cont++;
    }
  }
  return nullptr;
}

// Takes as many repeats as fit, then gives them back one at a time until the rest of the pattern
// matches. For "a*ab" on "aaab" it takes three, fails on the rest, gives one back and succeeds
// with two.
const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
  ptrdiff_t i = 0;
  while (SingleMatch(ms, s + i, p, ep)) {
    Step(ms);
    i++;
  }
  while (i >= 0) {
    if (const char* res = Match(ms, s + i, ep + 1)) return res;
    i--;
  }
  return nullptr;
}

const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
  for (;;) {
    // The rest is tried before another repeat is taken, which gives the shortest match. The steps
    // are counted inside Match, which runs on each round.
    if (const char* res = Match(ms, s, ep + 1)) return res;
    if (!SingleMatch(ms, s, p, ep)) return nullptr;
    s++;
  }
}

const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
  const int level = ms->level;
  if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
  ms->capture[level].init = s;
  ms->capture[level].len = what;
  ms->level = level + 1;
  const char* res = Match(ms, s, p);
  // Undone on failure, so the caller can try another path with the capture list as it was.
  if (!res) ms->level--;
  return res;
}

const char* EndCapture(MatchState* ms, const char* s, const char* p) {
  const int l = CaptureToClose(ms);
  ms->capture[l].len = s - ms->capture[l].init;
  const char* res = Match(ms, s, p);
  // Reopens the capture, because an earlier choice may still lead to a different closing point.
  if (!res) ms->capture[l].len = kCapUnfinished;
  return res;
}

const char* MatchCapture(MatchState* ms, const char* s, int l) {
  l = CheckCapture(ms, l);
  const auto len = static_cast<size_t>(ms->capture[l].len);
  // Comparing a long capture is charged by its length, or a repeated back reference would do much
  // work for few steps.
  Step(ms, len / 64);
  if (static_cast<size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
    return s + len;
  return nullptr;
}

// Returns the end of the match, or null. Items with a single outcome advance s and p and loop, so
// a long literal pattern uses no extra depth; captures and repeats recurse. Leaving the switch by
// break means the result is already in s.
const char* Match(MatchState* ms, const char* s, const char* p) {
  if (ms->matchDepth-- == 0) luaL_error(ms->L, "%s", kLuaPatternTooComplex);
  Step(ms);
  for (;;) {
    if (p == ms->pEnd) break;
    switch (*p) {
      case '(':
        if (*(p + 1) == ')')
          s = StartCapture(ms, s, p + 2, kCapPosition);
        else
          s = StartCapture(ms, s, p + 1, kCapUnfinished);
        break;
      case ')':
        s = EndCapture(ms, s, p + 1);
        break;
      case '$':
        // '$' is an anchor only as the last character of the pattern; elsewhere it is matched
        // literally.
        if (p + 1 != ms->pEnd) goto dflt;
        s = (s == ms->srcEnd) ? s : nullptr;
        break;
      case kEsc:
        switch (*(p + 1)) {
          case 'b':
            s = MatchBalance(ms, s, p + 2);
            if (s) {
              p += 4;
              Step(ms);
              continue;
            }
            break;
          case 'f': {
            p += 2;
            if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
            const char* ep = ClassEnd(ms, p);
            // The start of the subject counts as having a zero before it. "%f[%a]" therefore holds
            // before a leading letter, and also between a space and a letter.
            const char previous = (s == ms->srcInit) ? '\0' : *(s - 1);
            // The subject is a Lua string: its end holds a terminating zero.
            if (!MatchBracketClass(Uchar(previous), p, ep - 1) &&
                MatchBracketClass(Uchar(*s), p, ep - 1)) {
              p = ep;
              Step(ms);
              continue;
            }
            s = nullptr;
            break;
          }
          // '0' is listed so that "%0" reaches CheckCapture and raises an error instead of
          // matching a literal zero.
          case '0':
          case '1':
          case '2':
          case '3':
          case '4':
          case '5':
          case '6':
          case '7':
          case '8':
          case '9':
            s = MatchCapture(ms, s, Uchar(*(p + 1)));
            if (s) {
              p += 2;
              Step(ms);
              continue;
            }
            break;
          default:
            goto dflt;
        }
        break;
      default:
      dflt : {
        const char* ep = ClassEnd(ms, p);
        if (!SingleMatch(ms, s, p, ep)) {
          // These suffixes accept zero repeats, so a mismatch skips the item and keeps s. A '+'
          // needs one repeat and fails. When ep is at pEnd it reads the terminating zero and
          // counts as no suffix.
          if (*ep == '*' || *ep == '?' || *ep == '-') {
            p = ep + 1;
            Step(ms);
            continue;
          }
          s = nullptr;
        } else {
          switch (*ep) {
            case '?': {
              // Tries with the optional item first, and falls back to leaving it out from the same
              // s.
              if (const char* res = Match(ms, s + 1, ep + 1)) {
                s = res;
              } else {
                p = ep + 1;
                Step(ms);
                continue;
              }
              break;
            }
            case '+':
              // One repeat has already been checked above, so expansion starts after it.
              s = MaxExpand(ms, s + 1, p, ep);
              break;
            case '*':
              s = MaxExpand(ms, s, p, ep);
              break;
            case '-':
              s = MinExpand(ms, s, p, ep);
              break;
            default:
              s++;
              p = ep;
              Step(ms);
              continue;
          }
        }
        break;
      }
    }
    break;
  }
  ms->matchDepth++;
  return s;
}

// Index 0 with no captures means the whole match. A position capture is the odd case: its
// one-based integer is left on the Lua stack, and the caller must use that value instead of cap.
ptrdiff_t GetOneCapture(MatchState* ms, int i, const char* s, const char* e, const char** cap) {
  if (i >= ms->level) {
    if (i != 0) luaL_error(ms->L, "invalid capture index %%%d", i + 1);
    *cap = s;
    return e - s;
  }
  const ptrdiff_t capl = ms->capture[i].len;
  *cap = ms->capture[i].init;
  if (capl == kCapUnfinished) {
    luaL_error(ms->L, "unfinished capture");
  } else if (capl == kCapPosition) {
    lua_pushinteger(ms->L, (ms->capture[i].init - ms->srcInit) + 1);
  }
  return capl;
}

void PushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
  const char* cap;
  const ptrdiff_t l = GetOneCapture(ms, i, s, e, &cap);
  if (l != kCapPosition) lua_pushlstring(ms->L, cap, static_cast<size_t>(l));
}

int PushCaptures(MatchState* ms, const char* s, const char* e) {
  // find passes null for s and gets no extra value when the pattern has no captures. match, gmatch
  // and gsub pass the start, so the whole match stands in, even an empty one.
  const int levels = (ms->level == 0 && s) ? 1 : ms->level;
  luaL_checkstack(ms->L, levels, "too many captures");
  for (int i = 0; i < levels; i++) PushOneCapture(ms, i, s, e);
  return levels;
}

// strpbrk stops at a zero byte, so the pattern is scanned piece by piece. For "a\0b" with l = 3,
// upto goes 0, 2, 4 and the loop ends.
bool NoSpecials(const char* p, size_t l) {
  size_t upto = 0;
  do {
    if (std::strpbrk(p + upto, kSpecials)) return false;
    upto += std::strlen(p + upto) + 1;
  } while (upto <= l);
  return true;
}

// Converts a Lua start index to a one-based position, with -2 in a string of 5 giving 4. A result
// beyond the length is possible, and the callers check for it.
size_t PosRelative(lua_Integer pos, size_t len) {
  if (pos > 0) return static_cast<size_t>(pos);
  if (pos == 0) return 1;
  if (pos < -static_cast<lua_Integer>(len)) return 1;
  return len + static_cast<size_t>(pos) + 1;
}

void PrepState(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
  ms->L = L;
  ms->matchDepth = kMaxMatchDepth;
  ms->srcInit = s;
  ms->srcEnd = s + ls;
  ms->pEnd = p + lp;
  ms->level = 0;
  ms->steps = 0;
  ms->nextCheck = 0;  // the first step looks at the budget: a spent one raises at once
}

// Leaves steps alone, so trying many start positions cannot restart the count.
void RePrepState(MatchState* ms) {
  ms->level = 0;
  ms->matchDepth = kMaxMatchDepth;
}

// A plain substring search, its comparisons counted as steps.
const char* FindPlain(MatchState* ms, const char* s, size_t ls, const char* p, size_t lp) {
  if (lp == 0) return s;
  if (lp > ls) return nullptr;
  // One past the last start at which the pattern still fits: 10 bytes and a pattern of 3 leave 8
  // starts.
  const char* end = s + (ls - lp) + 1;
  const uint64_t perTry = 1 + lp / 64;
  for (;;) {
    const auto* hit = static_cast<const char*>(std::memchr(s, *p, static_cast<size_t>(end - s)));
    if (!hit) return nullptr;
    Step(ms, perTry);
    if (std::memcmp(hit + 1, p + 1, lp - 1) == 0) return hit;
    s = hit + 1;
  }
}

int FindAux(lua_State* L, bool find) {
  size_t ls, lp;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  const size_t init = PosRelative(luaL_optinteger(L, 3, 1), ls) - 1;
  // A start equal to the length is allowed, because an empty match can sit at the very end.
  if (init > ls) {
    luaL_pushfail(L);
    return 1;
  }
  MatchState ms;
  if (find && (lua_toboolean(L, 4) || NoSpecials(p, lp))) {
    PrepState(&ms, L, s, ls, p, lp);
    if (const char* s2 = FindPlain(&ms, s + init, ls - init, p, lp)) {
      lua_pushinteger(L, (s2 - s) + 1);
      lua_pushinteger(L, static_cast<lua_Integer>((s2 - s) + lp));
      return 2;
    }
  } else {
    const char* s1 = s + init;
    const bool anchor = *p == '^';
    if (anchor) {
      p++;
      lp--;
    }
    PrepState(&ms, L, s, ls, p, lp);
    do {
      RePrepState(&ms);
      if (const char* res = Match(&ms, s1, p)) {
        if (find) {
          lua_pushinteger(L, (s1 - s) + 1);
          lua_pushinteger(L, res - s);
          return PushCaptures(&ms, nullptr, nullptr) + 2;
        }
        return PushCaptures(&ms, s1, res);
      }
    } while (s1++ < ms.srcEnd && !anchor);
  }
  luaL_pushfail(L);
  return 1;
}

int StrFind(lua_State* L) { return FindAux(L, true); }
int StrMatch(lua_State* L) { return FindAux(L, false); }

// Lives in a userdata that is the iterator's third upvalue, beside the two strings its pointers
// refer to.
struct GMatchState {
  const char* src;
  const char* p;
  const char* lastMatch;
  MatchState ms;
};

int GMatchAux(lua_State* L) {
  auto* gm = static_cast<GMatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
  // The iterator may be called from another coroutine than the one that created it, so the state
  // is refreshed on each call.
  gm->ms.L = L;
  // Each call of the iterator is its own call with its own step count.
  gm->ms.steps = 0;
  gm->ms.nextCheck = 0;
  for (const char* src = gm->src; src <= gm->ms.srcEnd; src++) {
    RePrepState(&gm->ms);
    const char* e = Match(&gm->ms, src, gm->p);
    // An empty match right where the last one ended is skipped. "a*" on "ab" yields "a", passes
    // over the empty match at 'b' and then yields the one at the end.
    if (e && e != gm->lastMatch) {
      gm->src = gm->lastMatch = e;
      return PushCaptures(&gm->ms, src, e);
    }
  }
  return 0;
}

int StrGMatch(lua_State* L) {
  size_t ls, lp;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  size_t init = PosRelative(luaL_optinteger(L, 3, 1), ls) - 1;
  lua_settop(L, 2);  // the strings stay alive as upvalues of the iterator
  auto* gm = static_cast<GMatchState*>(lua_newuserdatauv(L, sizeof(GMatchState), 0));
  // Puts src one past srcEnd, so the first call of the iterator finds nothing.
  if (init > ls) init = ls + 1;
  // The pattern is passed whole: gmatch treats a leading '^' as a literal character, not as an
  // anchor.
  PrepState(&gm->ms, L, s, ls, p, lp);
  gm->src = s + init;
  gm->p = p;
  gm->lastMatch = nullptr;
  lua_pushcclosure(L, GMatchAux, 3);
  return 1;
}

// Expands the replacement text: "%%" is a percent sign, "%0" the whole match and "%1" to "%9"
// captures. A lone '%' at the end meets the terminating zero and raises the error.
void AddString(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
  size_t l;
  lua_State* L = ms->L;
  const char* news = lua_tolstring(L, 3, &l);
  const char* p;
  while ((p = static_cast<const char*>(std::memchr(news, kEsc, l))) != nullptr) {
    luaL_addlstring(b, news, static_cast<size_t>(p - news));
    p++;
    if (*p == kEsc) {
      luaL_addchar(b, *p);
    } else if (*p == '0') {
      luaL_addlstring(b, s, static_cast<size_t>(e - s));
    } else if (std::isdigit(Uchar(*p))) {
      const char* cap;
      const ptrdiff_t resl = GetOneCapture(ms, *p - '1', s, e, &cap);
      // The position is already on top of the stack, where luaL_addvalue takes it from.
      if (resl == kCapPosition)
        luaL_addvalue(b);
      else
        luaL_addlstring(b, cap, static_cast<size_t>(resl));
    } else {
      luaL_error(L, "invalid use of '%c' in replacement string", kEsc);
    }
    l -= static_cast<size_t>(p + 1 - news);
    news = p + 1;
  }
  luaL_addlstring(b, news, l);
}

// Returns whether a replacement was made. A nil or false from the function or table keeps the
// matched text, and gsub still counts the match.
bool AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
  lua_State* L = ms->L;
  switch (tr) {
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      const int n = PushCaptures(ms, s, e);
      lua_call(L, n, 1);
      break;
    }
    case LUA_TTABLE:
      // The first capture is the key, or the whole match if the pattern has none.
      PushOneCapture(ms, 0, s, e);
      lua_gettable(L, 3);
      break;
    default:
      AddString(ms, b, s, e);
      return true;
  }
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    luaL_addlstring(b, s, static_cast<size_t>(e - s));
    return false;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  luaL_addvalue(b);
  return true;
}

int StrGSub(lua_State* L) {
  size_t srcl, lp;
  const char* src = luaL_checklstring(L, 1, &srcl);
  const char* p = luaL_checklstring(L, 2, &lp);
  const char* lastMatch = nullptr;
  const int tr = lua_type(L, 3);
  // The default limit is the most matches possible, one at each byte and one at the end:
  // gsub("hello", "", "-") makes 6.
  const lua_Integer maxS = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
  const bool anchor = *p == '^';
  lua_Integer n = 0;
  bool changed = false;
  MatchState ms;
  luaL_Buffer b;
  luaL_argexpected(
      L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
      "string/function/table");
  luaL_buffinit(L, &b);
  if (anchor) {
    p++;
    lp--;
  }
  PrepState(&ms, L, src, srcl, p, lp);
  while (n < maxS) {
    RePrepState(&ms);
    const char* e = Match(&ms, src, p);
    if (e && e != lastMatch) {
      n++;
      changed = AddValue(&ms, &b, src, e, tr) || changed;
      // A replacement function ran Lua code: the budget may have moved on meanwhile.
      ms.L = L;
      src = lastMatch = e;
    } else if (src < ms.srcEnd) {
      // No new match here, so one byte is copied and the search moves on. This also gets past an
      // empty match that would otherwise repeat forever.
      luaL_addchar(&b, *src++);
    } else {
      break;
    }
    if (anchor) break;
  }
  // With nothing replaced, the original string is returned and the buffer is dropped.
  if (!changed) {
    lua_pushvalue(L, 1);
  } else {
    luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
    luaL_pushresult(&b);
  }
  lua_pushinteger(L, n);
  return 2;
}

}  // namespace

void InstallBoundedPatterns(lua_State* L) {
  static const luaL_Reg kFunctions[] = {{"find", StrFind},
                                        {"match", StrMatch},
                                        {"gmatch", StrGMatch},
                                        {"gsub", StrGSub},
                                        {nullptr, nullptr}};
  lua_getglobal(L, "string");
  luaL_setfuncs(L, kFunctions, 0);
  lua_pop(L, 1);
}
