// The portal's web pages and the maker's update site: the version notice,
// help and about pages, face pictures, the passport pages, the web pages the
// bundle links to (index, settings, a user's or post's page, a nickname's
// page), profile pictures and the maker's home page.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "portal/src/charts.h"
#include "portal/src/data_dir.h"
#include "portal/src/faces.h"
#include "portal/src/portal.h"

namespace vxo::portal {
namespace {

// Both kinds of quote are escaped, so the result also fits inside attribute values. Apply it once:
// a second pass would turn "&lt;" into "&amp;lt;".
std::string Esc(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A post's text for a web page: escaped, with line breaks and faces shown.
std::string PostHtml(const std::string& base, const std::string& text) {
  // Escaping has to come first. The steps below insert real tags, which a later escape would turn
  // into visible text.
  std::string out = Esc(text);
  // The search resumes after the inserted base, so text within the base itself is not looked at
  // again.
  for (std::size_t p = 0; (p = out.find("{BASE}", p)) != std::string::npos; p += base.size()) {
    out.replace(p, 6, base);
  }
  // A "<br />" stored in the text has become these 12 characters through Esc, so it is searched
  // for in its escaped form.
  for (std::size_t p; (p = out.find("&lt;br /&gt;")) != std::string::npos;) out.replace(p, 12, "<br>");
  for (std::size_t p = 0; (p = out.find("[fp]", p)) != std::string::npos;) {
    const auto end = out.find("[/fp]", p);
    // Without a closing mark there is no complete face left, and the rest stays as text.
    if (end == std::string::npos) break;
    // For "[fp]12[/fp]" at p = 0, end is 6, so n is the 2 characters from 4 on, and the replace
    // below covers 6 + 5 = 11 characters.
    const std::string n = out.substr(p + 4, end - p - 4);
    // Anything but one or two digits stays as typed. Stepping past the opening mark keeps the loop
    // from finding it again for ever.
    if (n.empty() || n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos) {
      p += 4;
      continue;
    }
    const std::string img = "<img src=\"" + base + "qanonline/fp/" + n + ".gif\" width=\"20\" height=\"20\" alt=\"\">";
    out.replace(p, end + 5 - p, img);
    p += img.size();
  }
  return out;
}

// The title is escaped here but body is inserted as HTML, so callers must escape any user text
// they put into it.
void SendPage(httplib::Response& res, const std::string& title, const std::string& body, int status = 200) {
  res.status = status;
  res.set_content(
      "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + Esc(title) +
          "</title>\n<style>\n"
          "body{font:14px/1.6 sans-serif;margin:0;background:#eef3fa;color:#222}\n"
          "header{background:#3b5a82;color:#fff;padding:10px 24px;font-size:18px}\n"
          "header a{color:#fff;text-decoration:none}\n"
          "main{max-width:720px;margin:16px auto;background:#fff;padding:16px 24px;border:1px solid #c9d9ef}\n"
          ".post{border-bottom:1px solid #e3e8f0;padding:8px 0}.meta{color:#777;font-size:12px}\n"
          ".user{display:flex;gap:12px;align-items:center}.error{color:#c00}.ok{color:#080}\n"
          "label{display:block;margin-top:8px}input,textarea{width:300px}\n"
          "</style></head><body><header><a href=\"/web/index\">澄川资讯</a> · 微博</header><main>\n<h1>" +
          Esc(title) + "</h1>\n" + body + "\n</main></body></html>\n",
      "text/html; charset=utf-8");
}

std::string PostItem(Portal& portal, const std::string& base, const Post& p) {
  auto u = portal.store().FindUser(p.userId);
  // A missing author and a deleted one look the same, and the post itself is still shown.
  const std::string who = u && !u->deleted ? u->screenName : "deleted";
  std::ostringstream s;
  s << "<div class=\"post\"><b>" << Esc(who) << "</b>：" << PostHtml(base, p.text)
    << "<div class=\"meta\"><a href=\"" << base << "web/op/view/" << p.id << "\">#" << p.id << "</a> 来源："
    << Esc(p.source) << "</div></div>\n";
  return s.str();
}

// Shared by the view and nickname routes. A deleted account answers 404 before its counts or posts
// are read; a protected one still shows its profile and counts, but no posts.
void UserPage(Portal& portal, const httplib::Request& req, httplib::Response& res, const User& u) {
  const std::string base = portal.BaseAddress(req);
  if (u.deleted) return SendPage(res, "用户不存在", "<p>该用户已经注销。</p>", 404);
  const UserCounts c = portal.store().CountsOf(u.id);
  std::ostringstream body;
  body << "<div class=\"user\"><img src=\"" << base << "web/avatar/" << u.id
       << ".png\" width=\"48\" height=\"48\" alt=\"\"><div><b>" << Esc(u.screenName) << "</b>（" << Esc(u.name)
       << "）<br>" << Esc(u.location) << "<br>" << Esc(u.description) << "</div></div>\n"
       << "<p class=\"meta\">关注 " << c.friends << " · 粉丝 " << c.followers << " · 微博 " << c.statuses
       << "</p>\n";
  if (u.isProtected) {
    body << "<p>该用户的微博已设为保密。</p>";
  } else {
    for (const Post& p : portal.store().UserTimeline(u.id, 20)) body << PostItem(portal, base, p);
  }
  SendPage(res, u.screenName + " 的微博", body.str());
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // Requires a regular file, so a directory that happens to be called "3.gif" does not count as a
  // picture.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that cannot be opened gives an empty string and no error, so the face route checks
// FileExists first.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The 401 status together with WWW-Authenticate makes a browser ask for a name and password and
// repeat the request with them.
void Challenge(httplib::Response& res) {
  res.set_header("WWW-Authenticate", "Basic realm=\"Velmora\", charset=\"UTF-8\"");
  SendPage(res, "请先登录", "<p>请用微博帐号和密码登录。</p>", 401);
}

}  // namespace

// Paths are regular expressions that must match the whole path, so "/?" at the end accepts an
// address with or without its slash. The handlers hold portal by reference and run long after this
// function returns.
void RegisterSiteRoutes(httplib::Server& server, Portal& portal) {
  // --- update site ---
  server.Get("/qanvelmora/ver\\.zip", [&portal](const httplib::Request& req, httplib::Response& res) {
    const PortalConfig& cfg = portal.config();
    // Any other mode reports the program's own version, so the client finds nothing newer.
    const bool notice = cfg.updateMode == "notice";
    const std::string download =
        cfg.updateDownload.empty() ? portal.BaseAddress(req) + "qanvelmora/download/" : cfg.updateDownload;
    // The answer depends on the portal's settings, and a cached copy could outlive a change of
    // them.
    res.set_header("Cache-Control", "no-store");
    // Four fields parted by "|": the tag, the version, the download address and the text to show.
    // The order is what the reader of this answer relies on.
    res.set_content("VXO://105|" + std::string(notice ? cfg.updateVersion : kProgramVersion) + "|" + download +
                        "|" + (notice ? cfg.updateNotes : std::string("当前已是最新版本。")),
                    "text/plain; charset=utf-8");
  });
  server.Get("/qanvelmora/help/?", [](const httplib::Request&, httplib::Response& res) {
    SendPage(res, "蓝桥阅栏 帮助",
             "<p>蓝桥阅栏是一个显示在桌面上的微博阅读条：一次显示一条微博，三秒后滚动到下一条，每分钟取回最新的二十条。</p>\n"
             "<ul><li>登录：输入微博帐号和密码。试用帐号：demo，密码 demo。</li>\n"
             "<li>显示类型：点击右侧的小按钮，选择“我的首页内容”“随便看看”“回复我的微博”或者“私信”。</li>\n"
             "<li>发表微博：点击左侧的按钮，或者按热键 Ctrl + Shift + W。超过140个字的内容会分成几条发出。</li>\n"
             "<li>双击正在显示的微博可以回复它、转发它或者加入收藏。</li>\n"
             "<li>好友列表、股票查询在“显示”菜单里。</li></ul>\n");
  });
  server.Get("/qanvelmora/about/?", [](const httplib::Request&, httplib::Response& res) {
    // The first piece must be a std::string, since two plain character pointers cannot be joined
    // with +.
    SendPage(res, "关于 蓝桥阅栏",
             std::string("<p>蓝桥阅栏 ") + kProgramVersion +
                 "</p><p>维克索工作室出品。本页面由参考门户提供。</p><p><a href=\"/maker/\">访问维克索工作室</a></p>");
  });
  server.Get("/qanvelmora/download/?", [](const httplib::Request&, httplib::Response& res) {
    SendPage(res, "下载 蓝桥阅栏",
             "<p>这是参考门户的下载页面。新版本请从项目的源代码构建。</p>");
  });
  server.Get("/qanonline/fp/([0-9]{1,2})\\.gif", [&portal](const httplib::Request& req, httplib::Response& res) {
    // The pattern allows at most two digits, so stoi cannot overflow. It also lets 0 and 37 to 99
    // through, which the range check turns into 404.
    const int n = std::stoi(req.matches[1]);
    if (n < 1 || n > 36) {
      res.status = 404;
      return;
    }
    const std::string dir =
        portal.config().facesDir.empty() ? DefaultFacesDir() : portal.config().facesDir;
    // The name is built from the number, not from the matched text, so a request for "07.gif"
    // reads "7.gif".
    const std::string file = dir + "/" + std::to_string(n) + ".gif";
    res.set_header("Cache-Control", "max-age=3600");
    // A picture in the faces directory wins; a missing one is drawn, so all 36 numbers get an
    // answer.
    res.set_content(FileExists(file) ? ReadWhole(file) : DrawFaceGif(n), "image/gif");
  });

  // --- passport ---
  server.Get("/accounts/Register", [](const httplib::Request&, httplib::Response& res) {
    // maxlength limits only what a browser lets the user type. The POST handler below passes on
    // whatever arrives, and the store decides.
    SendPage(res, "注册微博帐号",
             "<form method=\"post\" action=\"/accounts/Register\">"
             "<label>帐号（字母、数字、下划线，最多12个字符）<br><input name=\"name\" maxlength=\"12\"></label>"
             "<label>昵称<br><input name=\"screen_name\" maxlength=\"20\"></label>"
             "<label>密码<br><input name=\"password\" type=\"password\"></label>"
             "<label>再输入一次密码<br><input name=\"password2\" type=\"password\"></label>"
             "<p><button type=\"submit\">注册</button></p></form>");
  });
  server.Post("/accounts/Register", [&portal](const httplib::Request& req, httplib::Response& res) {
    const std::string password = req.get_param_value("password");
    // The repeated password is compared here because the store is given just one of the two.
    if (password != req.get_param_value("password2")) {
      return SendPage(res, "注册微博帐号", "<p class=\"error\">两次输入的密码不一样。</p><p><a href=\"/accounts/Register\">返回</a></p>", 400);
    }
    auto [user, err] = portal.store().Register(req.get_param_value("name"), req.get_param_value("screen_name"),
                                               password, std::time(nullptr));
    // Register returns a user or an error: without a user, err holds the message and the HTTP
    // status for the page.
    if (!user) {
      return SendPage(res, "注册微博帐号",
                      "<p class=\"error\">" + Esc(err.message) + "</p><p><a href=\"/accounts/Register\">返回</a></p>",
                      err.status);
    }
    SendPage(res, "注册成功",
             "<p class=\"ok\">帐号 " + Esc(user->name) + " 已经注册，现在可以用它登录蓝桥阅栏了。</p>"
             "<p>参考门户的数据只保存在内存里，门户重新启动以后新帐号就没有了。</p>");
  });
  server.Get("/accounts/ForgetPassword", [](const httplib::Request&, httplib::Response& res) {
    SendPage(res, "找回密码",
             "<form method=\"post\" action=\"/accounts/ForgetPassword\">"
             "<label>帐号<br><input name=\"name\" maxlength=\"12\"></label>"
             "<p><button type=\"submit\">找回密码</button></p></form>");
  });
  server.Post("/accounts/ForgetPassword", [](const httplib::Request&, httplib::Response& res) {
    SendPage(res, "找回密码",
             "<p>参考门户不发送邮件，也不会重置密码。门户重新启动时所有帐号都恢复为种子数据里的密码"
             "（试用帐号 demo 的密码是 demo）。</p>");
  });

  // --- web site ---
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/web/index"); });
  // Matches "/web", "/web/" and "/web/index", and is also where "/" redirects to.
  server.Get("/web/?(index)?", [&portal](const httplib::Request& req, httplib::Response& res) {
    const std::string base = portal.BaseAddress(req);
    std::string body = "<p>最新的公开微博（试用帐号 demo，密码 demo）：</p>\n";
    for (const Post& p : portal.store().PublicTimeline(20, 0)) body += PostItem(portal, base, p);
    SendPage(res, "澄川资讯 微博", body);
  });
  server.Get("/web/op/setting", [&portal](const httplib::Request& req, httplib::Response& res) {
    // There is no session: credentials come with the request itself and are checked again for the
    // form and for saving it.
    auto me = CredentialsOf(portal, req);
    if (!me || me->deleted) return Challenge(res);
    // The current values go into attributes and a textarea, so they need Esc; a quote in a
    // nickname would otherwise end its value early.
    SendPage(res, "修改个人资料",
             "<form method=\"post\" action=\"/web/op/setting\">"
             "<label>昵称<br><input name=\"screen_name\" value=\"" + Esc(me->screenName) + "\"></label>"
             "<label>所在地<br><input name=\"location\" value=\"" + Esc(me->location) + "\"></label>"
             "<label>个人描述<br><textarea name=\"description\" rows=\"4\">" + Esc(me->description) +
             "</textarea></label><p><button type=\"submit\">保存</button></p></form>");
  });
  server.Post("/web/op/setting", [&portal](const httplib::Request& req, httplib::Response& res) {
    auto me = CredentialsOf(portal, req);
    if (!me || me->deleted) return Challenge(res);
    // The account to change comes from the credentials and not from a form field, so a user can
    // save just their own profile.
    auto [user, err] = portal.store().UpdateProfile(me->id, req.get_param_value("screen_name"),
                                                    req.get_param_value("location"),
                                                    req.get_param_value("description"));
    if (!user) {
      return SendPage(res, "修改个人资料", "<p class=\"error\">" + Esc(err.message) + "</p>", err.status);
    }
    SendPage(res, "修改个人资料", "<p class=\"ok\">个人资料已经保存。</p>");
  });
  server.Get("/web/op/view/([0-9]{1,18})", [&portal](const httplib::Request& req, httplib::Response& res) {
    // Eighteen digits at most stay below the 64-bit limit of about 9.2 * 10^18, so stoll cannot
    // throw.
    const Id id = std::stoll(req.matches[1]);
    // One address serves users, posts and messages. They are tried in that order, so a user would
    // win if an id were shared.
    if (auto u = portal.store().FindUser(id)) return UserPage(portal, req, res, *u);
    if (auto p = portal.store().FindPost(id)) {
      auto author = portal.store().FindUser(p->userId);
      // Checked here as well as in UserPage, since a post can be opened directly by its number.
      if (author && author->isProtected) {
        return SendPage(res, "微博", "<p>该用户的微博已设为保密。</p>", 403);
      }
      return SendPage(res, "微博 #" + std::to_string(id), PostItem(portal, portal.BaseAddress(req), *p));
    }
    // Says where a private message can be read, without showing its text or its two parties.
    if (portal.store().FindMessage(id)) {
      return SendPage(res, "私信", "<p>私信只有发信人和收信人可以在蓝桥阅栏里查看。</p>");
    }
    SendPage(res, "找不到页面", "<p>没有这条微博或者这个用户。</p>", 404);
  });
  server.Get("/web/avatar/([0-9]{1,18})\\.png", [&portal](const httplib::Request& req, httplib::Response& res) {
    auto u = portal.store().FindUser(std::stoll(req.matches[1]));
    if (!u) {
      res.status = 404;
      return;
    }
    res.set_header("Cache-Control", "max-age=3600");
    // 48 is the width and height that UserPage gives the image.
    res.set_content(DrawAvatar(u->name, 48), "image/png");
  });
  server.Get("/web/([^/]+)/nickname", [&portal](const httplib::Request& req, httplib::Response& res) {
    const std::string nick = req.matches[1];
    // The screen name is tried before the account name, so if one user's screen name equals
    // another's account name, the link leads to the first.
    auto u = portal.store().FindUserByScreenName(nick);
    if (!u) u = portal.store().FindUserByName(nick);
    // The nickname comes decoded from the address and can hold markup characters, so it is escaped
    // before it is shown.
    if (!u) return SendPage(res, "找不到用户", "<p>没有昵称为“" + Esc(nick) + "”的用户。</p>", 404);
    UserPage(portal, req, res, *u);
  });

  // --- the maker ---
  server.Get("/maker/?", [](const httplib::Request&, httplib::Response& res) {
    SendPage(res, "维克索工作室",
             "<p>维克索工作室：蓝桥阅栏的出品人。</p><ul><li><a href=\"/qanvelmora/help/\">蓝桥阅栏 帮助</a></li>"
             "<li><a href=\"/qanvelmora/about/\">关于 蓝桥阅栏</a></li></ul>");
  });
}

}  // namespace vxo::portal
