#!/usr/bin/env python3
"""Writes seed.json, the reference portal's sample data.

The output is deterministic (fixed random seed), so the committed seed.json can
be regenerated and compared. Times are given as "ago" (seconds before the
portal starts), so the timelines always look fresh.

    python3 portal/data/make-seed.py > portal/data/seed.json
"""
import json
import random
import sys

rnd = random.Random(20100326)

# name, screen name, password, location, description, protected, deleted
USERS = [
    ("demo", "演示账户", "demo", "上海", "试用账户：随便发，随便看。[b]欢迎！[/b]", False, False),
    ("zhangwei", "张伟", "zhangwei1", "北京", "价值投资，长期持有。", False, False),
    ("lina", "李娜", "lina1", "杭州", "喜欢看盘，也喜欢喝茶。", False, False),
    ("wangfang", "王芳", "wangfang1", "深圳", "券商研究员，观点仅代表个人。", False, False),
    ("liuyang", "刘洋", "liuyang1", "成都", "新手上路，多多指教 [fp]3[/fp]", False, False),
    ("chenjing", "陈静", "chenjing1", "南京", "每天记录一点市场的变化。", False, False),
    ("alice", "AliceChen", "alice1", "Hong Kong", "Macro, rates and the odd chart.", False, False),
    ("bob", "BobMiller", "bob1", "London", "Watching Shanghai from afar.", False, False),
    ("zhaomin", "赵敏", "zhaomin1", "苏州", "私人账户，不公开。", True, False),
    ("carol", "CarolWu", "carol1", "Singapore", "Tech stocks & tea.", False, False),
    ("laozhou", "股神老周", "laozhou1", "广州", "二十年老股民。[color=red]不荐股[/color]，只聊天。", False, False),
    ("xiaowang", "财经小王", "xiaowang1", "武汉", "财经新闻搬运工 {BASE}web/index", False, False),
    ("sunli", "孙丽", "sunli1", "天津", "一名很普通的上班族，这段描述故意写得很长很长，用来看看名片和列表里的描述在一行放不下的时候是不是会被正确地截断或者展开，以及换行是否正常。", False, False),
    ("ghost", "已注销", "ghost1", "", "", False, True),
]

# follower -> followee
FOLLOWS = [
    # demo's friends (both ways)
    ("demo", "zhangwei"), ("zhangwei", "demo"),
    ("demo", "lina"), ("lina", "demo"),
    ("demo", "alice"), ("alice", "demo"),
    ("demo", "laozhou"), ("laozhou", "demo"),
    # demo follows only
    ("demo", "wangfang"), ("demo", "bob"), ("demo", "xiaowang"), ("demo", "sunli"),
    # follow demo only
    ("liuyang", "demo"), ("chenjing", "demo"), ("carol", "demo"), ("zhaomin", "demo"),
    # the others among themselves
    ("zhangwei", "lina"), ("lina", "zhangwei"), ("wangfang", "laozhou"),
    ("liuyang", "laozhou"), ("chenjing", "laozhou"), ("alice", "bob"),
    ("bob", "alice"), ("carol", "alice"), ("xiaowang", "wangfang"),
    ("zhaomin", "lina"), ("sunli", "chenjing"), ("laozhou", "xiaowang"),
]

STOCKS = [
    # code, name, previous close, trend (per cent over the day), P/E
    ("600519.sh", "贵州茅台", 1702.50, 2.1, 35.21),
    ("000001.sz", "平安银行", 11.86, -1.7, 5.12),
    ("601398.sh", "工商银行", 4.92, 0.4, 4.88),
    ("000858.sz", "五粮液", 158.40, -3.2, 24.70),
    ("600036.sh", "招商银行", 33.15, 1.2, 6.95),
    ("002594.sz", "比亚迪", 265.30, 4.6, 48.33),
    ("601318.sh", "中国平安", 46.72, -0.8, 8.41),
    ("000333.sz", "美的集团", 58.09, 0.9, 12.56),
    ("600276.sh", "恒瑞医药", 42.18, -5.1, 61.02),
    ("300750.sz", "宁德时代", 198.66, 7.3, 22.18),
    ("601857.sh", "中国石油", 7.31, -0.3, 9.87),
    ("600000.sh", "浦发银行", 7.05, 0.0, 4.60),
]

HOT_WORDS = ["茅台", "宁德时代"]

SOURCES = ["蓝桥阅栏", "网页", "手机", "蓝桥阅栏", "API"]

LINKS = [
    "{BASE}web/index",
    "{BASE}qanvelmora/help/",
    "https://example.com/news/2010/03/market.html?id=42&from=velmora",
    "http://example.org/a/very/long/path/that/goes/on/and/on/for/a/while/index.html",
]

OPENERS = [
    "今天{stock}走势不错，", "{stock}又跌了，", "大家怎么看{stock}？", "收盘了，{stock}",
    "早盘{stock}放量，", "刚看了{stock}的年报，", "{stock}今天换手率很高，", "午间休息，",
    "Watching {stock} today, ", "Quiet session for {stock}; ",
]
MIDDLES = [
    "感觉还要观察几天。", "[b]成交量[/b]明显放大。", "[color=red]红盘[/color]报收。",
    "[i]谨慎[/i]为好。", "继续持有。", "先减仓一半。", "[u]关注支撑位[/u]。",
    "volume picked up after lunch.", "nothing to do but wait.", "<br />第二行：明天再说。",
    "[size=3]小字提醒[/size]：不构成投资建议。", "[backcolor=yellow]重点[/backcolor]看量能。",
]
ENDINGS = ["", " [fp]{face}[/fp]", " 详见 {link}", " [url={link}]原文链接[/url]", " @{mention} 你怎么看？",
           " [fp]{face}[/fp][fp]{face2}[/fp]", " [img]{BASE}qanonline/fp/{face}.gif[/img]", ""]

LONG_TEXT = (
    "这是一条特别长的微博，用来检查阅栏横向滚动是否正常：{stock}今天早盘低开，随后在银行和保险板块的带动下逐步走高，"
    "午后成交量继续放大，收盘前半小时又有一波拉升，全天振幅超过百分之五。技术上看，日K线站上了二十日均线，"
    "MACD 也出现了金叉，但是量能能否持续还需要观察。个人观点，仅供参考，不构成任何投资建议。[fp]{face}[/fp] {link}"
)


def main():
    users = []
    for i, (name, screen, pwd, loc, desc, prot, deleted) in enumerate(USERS):
        users.append({
            "id": str(101 + i), "name": name, "screen_name": screen, "password": pwd,
            "location": loc, "description": desc, "protected": prot, "deleted": deleted,
            "ago": 86400 * (400 - 20 * i),
        })
    by_name = {u["name"]: u for u in users}
    active = [u for u in users if not u["deleted"]]

    posts = []
    next_id = 10001
    # Oldest first; "ago" shrinks as ids grow, so ids follow time.
    count = 320
    span = 30 * 86400
    for n in range(count):
        author = rnd.choice(active)
        stock = rnd.choice(STOCKS)
        mention = rnd.choice([u for u in active if u is not author])
        fmt = dict(BASE="{BASE}", stock=stock[1], face=rnd.randint(1, 36), face2=rnd.randint(1, 36),
                   link=rnd.choice(LINKS), mention=mention["screen_name"])
        if n % 23 == 7:
            text = LONG_TEXT.format(**fmt)
        else:
            text = (rnd.choice(OPENERS) + rnd.choice(MIDDLES) + rnd.choice(ENDINGS)).format(**fmt)
        ago = int(span * (count - n) / count) + rnd.randint(0, 600)
        if n >= count - 5:
            ago = 90 * (count - n)  # a few very recent ones
        post = {"id": str(next_id), "user": author["name"], "text": text, "ago": ago,
                "source": rnd.choice(SOURCES)}
        # Replies to earlier posts, a good share of them to demo's.
        if posts and n % 5 == 3:
            demo_posts = [p for p in posts if p["user"] == "demo"]
            pool = demo_posts if demo_posts and n % 10 == 3 else posts[-40:]
            target = rnd.choice(pool)
            if target["user"] != author["name"]:
                target_user = by_name[target["user"]]
                post["in_reply_to_status_id"] = target["id"]
                post["text"] = "回复 @" + target_user["screen_name"] + " " + post["text"]
        posts.append(post)
        next_id += 1
    # The service highlights hot words with unescaped font markup in a few texts.
    for p in posts[40:320:90]:
        p["text"] = "今日热点：<FONT COLOR=\"red\">" + HOT_WORDS[0] + "</FONT> 继续走强。"
    # A post of the deleted account: shown with the placeholder user.
    posts.insert(100, {"id": str(next_id), "user": "ghost", "text": "这条微博的作者已经注销了。",
                       "ago": 20 * 86400, "source": "网页"})
    next_id += 1

    favorites = [["demo", posts[10]["id"]], ["demo", posts[50]["id"]], ["lina", posts[60]["id"]]]

    messages = []
    mid = 60001
    dm_texts = [
        "周末一起吃饭？", "你上次说的那只股票还拿着吗？", "Thanks for the tip on {stock}!",
        "[b]提醒[/b]：明天停牌。", "帮我看看这个 {link}", "[fp]{face}[/fp] 哈哈",
        "这个私信特别长，用来看看对话框里的文字超过两行以后会不会自动把窗口变高：今天开会说了很多事情，"
        "包括下个月的计划、预算和人员安排，回头我把纪要发给你。",
    ]
    partners = ["zhangwei", "lina", "alice", "laozhou", "liuyang", "bob", "sunli"]
    for n in range(30):
        other = partners[n % len(partners)]
        to_demo = n % 3 != 0
        fmt = dict(BASE="{BASE}", stock=rnd.choice(STOCKS)[1], face=rnd.randint(1, 36), link=rnd.choice(LINKS))
        messages.append({
            "id": str(mid), "from": other if to_demo else "demo", "to": "demo" if to_demo else other,
            "text": rnd.choice(dm_texts).format(**fmt), "ago": 86400 * 10 * (30 - n) // 30 + 45,
        })
        mid += 1

    stocks = [{"code": c, "name": n, "closed": round(p, 2), "trend": t, "profrate": pe}
              for c, n, p, t, pe in STOCKS]

    seed = {
        "users": users,
        "follows": [list(f) for f in FOLLOWS],
        "posts": posts,
        "favorites": favorites,
        "messages": messages,
        "stocks": stocks,
    }
    json.dump(seed, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
