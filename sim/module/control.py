"""The control commands of the simulated module, one per line, whatever
carries them. Each answer ends with a line "OK" or "ERR <reason>"."""
from . import codec

HELP = [
    "packet <type> <reg> [hex bytes]  send a packet (types 0-1 take two bytes)",
    "set <reg> [hex bytes]            change a stored value (answered on the next read)",
    "view <name>|<xml>                send a DRC view (a known name or the text)",
    "raw <hex bytes>                  send bytes unchanged",
    "fault <name>                     unknown-register, wrong-access, type4, short-packet,",
    "                                 length-mismatch, bad-escape, overlong, early-close",
    "cne <path> [value]               set a configuration entry the module answers",
    "close                            drop the host's connection",
    "dump                             the register store",
    "log                              every packet line so far",
    "help                             this list",
]


def parse_hex(words):
    return bytes(int(word, 16) for word in words)


def handle(core, line):
    words = line.split()
    if not words:
        return []
    command, args = words[0], words[1:]
    try:
        if command == "packet":
            ptype, reg, data = int(args[0], 0), int(args[1], 0), parse_hex(args[2:])
            if ptype in (codec.SHORT_WRITE, codec.SHORT_READ):
                data = (data + b"\0\0")[:2]
                core.send_packet(ptype, reg, b0=data[0], b1=data[1])
            else:
                core.send_packet(ptype, reg, data)
            return ["OK"]
        if command == "set":
            core.set_register(int(args[0], 0), parse_hex(args[1:]))
            return ["OK"]
        if command == "view":
            name = line.split(None, 1)[1]
            core.send_view(core.views.get(name, name))
            return ["OK"]
        if command == "raw":
            core.send_raw(parse_hex(args))
            return ["OK"]
        if command == "fault":
            core.inject(args[0])
            return ["OK"]
        if command == "cne":
            parts = line.split(None, 2)
            core.services.entries[parts[1]] = parts[2] if len(parts) > 2 else ""
            return ["OK"]
        if command == "close":
            core.close_link()
            return ["OK"]
        if command == "dump":
            return core.dump() + ["OK"]
        if command == "log":
            return list(core.log) + ["OK"]
        if command == "help":
            return HELP + ["OK"]
        return ["ERR unknown command %s" % command]
    except (IndexError, ValueError) as error:
        return ["ERR %s" % (error or "missing argument")]
