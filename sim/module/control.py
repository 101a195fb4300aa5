"""The control commands of the simulated module, one per line, whatever
carries them. Each answer ends with a line "OK" or "ERR <reason>"."""
import math

from . import codec
from .core import PowerUpStart
from .link import HOLD, KEY, LOSE, READ, Fault
from .menu import SERVER_ERROR_SCREENS, Menu, MenuError

HELP = [
    "packet <type> <reg> [hex bytes]  send a packet (types 0-1 take two bytes)",
    "set <reg> [hex bytes]            change a stored value (answered on the next read)",
    "sequence <reg> <hex> <hex>[, ...]  the next short reads answer these values in turn",
    "view <name>|<xml>                send a DRC view (a known name or the text)",
    "raw <hex bytes>                  send bytes unchanged",
    "fault <name>                     unknown-register, wrong-access, type4, short-packet,",
    "                                 length-mismatch, bad-escape, overlong, early-close",
    "cne <path> [value]               set a configuration entry the module answers",
    "account <service> [credentials <user> <password> | refuse-logout <status>|off]",
    "                                 show an account, store its credentials, refuse logouts",
    "entry <path>                     the value of a configuration entry",
    "persparam <key> [value]          set a persistent parameter the module answers",
    "menu <file>                      browse the menu of that file, from its home list",
    "state                            the menu's path, cursor, page size and play state",
    "message <scrid> <text>           show a message view (| separates its lines)",
    "dialog <title> | <line> ...      show a dialog: a browse list of those lines",
    "server-error 80|81               the service's server is out of reach: the stream stops",
    "                                 and the module shows that screen's message",
    "busy on|off                      report busy (keys are ignored meanwhile) or not",
    "silence <seconds>                answer nothing for that long",
    "lose read <reg>|key <hex>        the link loses the answer to the next read of that",
    "                                 register, or all the module sends for the next DRC key",
    "hold read <reg>|key <hex> <seconds> [reorder]",
    "                                 the link holds that answer back so long; what the module",
    "                                 sends meanwhile waits behind it (with reorder: overtakes",
    "                                 it); a power-up does not drop it",
    "link                             the faults armed and the packets on their way",
    "start after <seconds>|never|at-once  how long each power-up (spirel's init word) takes",
    "                                 to start: meanwhile the module shows its home list,",
    "                                 plays nothing, reads Device Status 00 and answers only",
    "                                 reads of it; started, it reports 21 unasked. at-once",
    "                                 (the default: a power-up changes nothing) ends a start",
    "volume <level>|follow on|off     report the AirPlay sender's volume (0 loudest, 239",
    "                                 silent, 255 muted), or report back each level set",
    "stream <type>                    a stream of that file type starts (hex: 24 TuneIn,",
    "                                 2a AirPlay, 2c Party, 21 Media Server)",
    "data no-listpos                  the next status update drops the list position",
    "data shrink <n>                  the current list keeps only its first n rows",
    "data short                       the next view is cut in half",
    "data no-stream                   the next stream the host asks for by URL does not play",
    "data lose-choice                 the next choice of a playable row is lost, as a key",
    "                                 lost with the link: nothing plays and nothing is sent",
    "data no-rows <title>             the next view of the list so titled shows none of its rows",
    "close                            drop the host's connection",
    "dump                             the register store",
    "entries                          the configuration entries, path=value",
    "requests                         every CnE request so far: R path, W path=value, P key, U key=n",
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
        if command == "sequence":
            values = [parse_hex(part.split()) for part in line.split(None, 2)[2].split(",")]
            if any(len(value) != 2 for value in values):
                return ["ERR each value of a sequence is two bytes"]
            core.set_sequence(int(args[0], 0), values)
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
        if command in ("cne", "persparam"):
            parts = line.split(None, 2)
            store = core.services.entries if command == "cne" else core.services.pers_params
            store[parts[1]] = parts[2] if len(parts) > 2 else ""
            return ["OK"]
        if command == "account":
            return core.services.control(args) + ["OK"]
        if command == "entry":
            path = line.split(None, 1)[1]
            if path not in core.services.entries:
                return ["ERR no entry %s" % path]
            return [core.services.entries[path], "OK"]
        if command == "entries":
            return ["%s=%s" % item for item in sorted(core.services.entries.items())] + ["OK"]
        if command == "requests":
            return list(core.services.requests) + ["OK"]
        if command in MENU_COMMANDS:
            return MENU_COMMANDS[command](core, line, args)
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


def menu_file(core, line, args):
    try:
        core.navigator.set_menu(Menu.load(line.split(None, 1)[1]))
    except MenuError as error:
        return ["ERR %s" % error]
    return ["OK"]


def state(core, line, args):
    return core.navigator.state() + ["OK"]


def message(core, line, args):
    scrid, text = int(args[0]), line.split(None, 2)[2] if len(args) > 1 else ""
    core.send_view(core.navigator.show_message(scrid, text))
    return ["OK"]


def dialog(core, line, args):
    parts = [part.strip() for part in line.split(None, 1)[1].split("|")]
    core.send_views(core.navigator.dialog(parts[0], parts[1:]))
    return ["OK"]


def server_error(core, line, args):
    scrid = int(args[0])
    if scrid not in SERVER_ERROR_SCREENS:
        return ["ERR a server error shows screen %s" % " or ".join(map(str, SERVER_ERROR_SCREENS))]
    core.send_views(core.navigator.lose_server(scrid))
    return ["OK"]


def busy(core, line, args):
    if args[0] not in ("on", "off"):
        return ["ERR busy on or busy off"]
    core.send_views(core.navigator.set_busy(args[0] == "on"))
    return ["OK"]


def silence(core, line, args):
    core.silence(float(args[0]))
    return ["OK"]


def data(core, line, args):
    navigator = core.navigator
    if args[0] == "no-listpos":
        navigator.drop_listpos = True
    elif args[0] == "shrink":
        core.send_views(navigator.shrink(int(args[1])))
    elif args[0] == "short":
        navigator.cut_next_view = True
    elif args[0] == "no-stream":
        navigator.refuse_next_stream = True
    elif args[0] == "no-rows":
        navigator.hide_rows_of = line.split(None, 2)[2]
    elif args[0] == "lose-choice":
        navigator.lose_next_choice = True
    else:
        return ["ERR unknown data fault %s (known: no-listpos, shrink, short, no-stream, no-rows, "
                "lose-choice)" % args[0]]
    return ["OK"]


FAULT_USAGE = "lose read <reg>|key <hex>, hold read <reg>|key <hex> <seconds> [reorder]"


def fault_target(args):
    """The kind and number of "read REG" (decimal, or 0x...) or "key HEX"."""
    kind, word = args[0], args[1]
    if kind not in (READ, KEY):
        raise ValueError("read or key, not %s" % kind)
    number = int(word, 0) if kind == READ else int(word, 16)
    if not 0 <= number <= 255:
        raise ValueError("a %s is a byte" % ("register" if kind == READ else "key"))
    return kind, number


def lose(core, line, args):
    if len(args) != 2:
        return ["ERR " + FAULT_USAGE]
    core.link.arm(Fault(LOSE, *fault_target(args)))
    return ["OK"]


def hold(core, line, args):
    if len(args) not in (3, 4) or args[3:] not in ([], ["reorder"]):
        return ["ERR " + FAULT_USAGE]
    kind, number = fault_target(args)
    seconds = float(args[2])
    if not (math.isfinite(seconds) and seconds >= 0):
        return ["ERR a hold takes 0 seconds or more"]
    core.link.arm(Fault(HOLD, kind, number, seconds, reorder=len(args) == 4))
    return ["OK"]


def link(core, line, args):
    return core.link.faults() + ["OK"]


def start(core, line, args):
    if args == ["never"]:
        core.set_start_delay(PowerUpStart.NEVER)
    elif args == ["at-once"]:
        core.set_start_delay(PowerUpStart.AT_ONCE)
    elif len(args) == 2 and args[0] == "after":
        seconds = float(args[1])
        if not (math.isfinite(seconds) and seconds >= 0):
            return ["ERR a start takes 0 seconds or more (start never for a module that never does)"]
        core.set_start_delay(seconds)
    else:
        return ["ERR start after <seconds>, start never or start at-once"]
    return ["OK"]


def volume(core, line, args):
    if args[0] == "follow":
        if args[1:] not in (["on"], ["off"]):
            return ["ERR volume follow on or volume follow off"]
        core.follow_volume = args[1] == "on"
        return ["OK"]
    level = int(args[0], 0)
    if not 0 <= level <= 255:
        return ["ERR a volume level is a byte"]
    core.report_volume(level)
    return ["OK"]


def stream(core, line, args):
    stream_type = int(args[0], 16)
    if not 0 <= stream_type <= 255:
        return ["ERR a stream file type is a byte"]
    core.start_other_stream(stream_type)
    return ["OK"]


MENU_COMMANDS = {
    "menu": menu_file,
    "state": state,
    "message": message,
    "dialog": dialog,
    "server-error": server_error,
    "busy": busy,
    "silence": silence,
    "lose": lose,
    "hold": hold,
    "link": link,
    "start": start,
    "volume": volume,
    "stream": stream,
    "data": data,
}
