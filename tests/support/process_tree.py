"""The processes of a tree, read from /proc."""
import os


def process_table():
    """{pid: (parent pid, name, user + system clock ticks)} of every process."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                line = f.read()
        except OSError:
            continue
        close = line.rfind(")")
        fields = line[close + 2:].split()
        comm = line[line.find("(") + 1:close]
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
