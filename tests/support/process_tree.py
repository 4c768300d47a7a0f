"""The processes of a tree, read from /proc."""
import os


def _stat(pid):
    """(name, the fields after it) of /proc/<pid>/stat, or None when gone."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            line = f.read()
    except OSError:
        return None
    close = line.rfind(")")
    return line[line.find("(") + 1:close], line[close + 2:].split()


def process_table():
    """{pid: (parent pid, name, user + system clock ticks)} of every process."""
    table = {}
    for name in os.listdir("/proc"):
        stat = _stat(name) if name.isdigit() else None
        if stat:
            comm, fields = stat
            table[int(name)] = (int(fields[1]), comm, int(fields[11]) + int(fields[12]))
    return table


def tree(root, table=None):
    """Pids of root and every process below it."""
    table = table or process_table()
    children = {}
    for pid, (ppid, _, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in table:
            out.append(pid)
            todo.extend(children.get(pid, []))
    return out


def web_processes(root):
    """Sorted pids of the live (not yet reaped) web processes below root."""
    found = []
    for pid in tree(root):
        stat = _stat(pid)
        if stat and stat[0].startswith("WebKitWebProces") and stat[1][0] != "Z":
            found.append(pid)
    return sorted(found)
