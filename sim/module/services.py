"""The simulated module's configuration entries and service accounts.

Register 69 "CnE": requests [operation][length][path or key][value]; R reads
an entry, W writes one (a single zero byte is the empty value), P reads a
persistent parameter, U writes one ([value] as 4 bytes, least significant
first, kept as the text "0x%08x:0x00000000" that a read of it answers). A
read is answered on register 69 with the value as text and nothing else.
Reads and writes of entries leave a "CnE read <path>" or "CnE write <path>
(<n> bytes)" line in the log.

Register 208 "ServiceCmd": [service][subcommand][length][text]. Subcommand 1
is the user name, 2 the password (with text a write, without a read, which
is answered with the text), 3 asks for the account status, 14 logs the
device in, 15 logs it out; those three are answered [service][subcommand][0]
[status]. New credentials are tried at the next status request, as a login.

The control port can store credentials in an account and make the service
refuse logouts with a status of its choice (Pandora's 6, ReadOnlyMode):
a refused logout keeps the account as it was.
"""

REG_CNE = 69
REG_SERVICE_CMD = 208

CNE_READ, CNE_WRITE, CNE_PERS_READ, CNE_PERS_WRITE = 0x52, 0x57, 0x50, 0x55

PANDORA, SIRIUSXM = 2, 5
USERNAME, PASSWORD, STATUS, LOGIN, LOGOUT = 1, 2, 3, 14, 15

# Entries the module starts with.
CNE_ENTRIES = {
    "Application/NetIF/mode": "wireless",
    "Application/NetIF/CurrentMode": "wireless",
    "Networking/IpCfg/DeviceName": "Streamer",
    "cneGroup/VendorVersion": "V4.2.1",
    "AirTunes/Password": "",
}
PERS_PARAMS = {"HWID": "0x000000bd:0x00000000"}

# The accounts the services know: a login with these credentials succeeds.
ACCOUNTS = {
    PANDORA: ("listener@example.com", "pandora-pw"),
    SIRIUSXM: ("sirius-listener", "sirius-pw"),
}
SUCCESS = 0
# Status before any login, after a logout, and after a failed login.
SIGNED_OUT = {PANDORA: 2, SIRIUSXM: 21}   # InvalidLogin, LoginRequired
LOGIN_FAILED = {PANDORA: 2, SIRIUSXM: 14}  # InvalidLogin, AuthFailed


def pers_param_text(value):
    """A persistent parameter as the module shows it."""
    return "0x%08x:0x00000000" % value


class Account:
    def __init__(self, service):
        self.username = b""
        self.password = b""
        self.status = SIGNED_OUT[service]
        self.refuse_logout = None  # the status a refused logout answers
        self.changed = False       # credentials written since the last login


def _service_number(word, accounts):
    service = int(word)
    if service not in accounts:
        raise ValueError("no account service %d" % service)
    return service


class Services:
    def __init__(self, note):
        self.note = note
        self.entries = dict(CNE_ENTRIES)
        self.pers_params = dict(PERS_PARAMS)
        # Every register-69 request, in order: "R path", "W path=value",
        # "P key", "U key=value".
        self.requests = []
        self.accounts = {service: Account(service) for service in ACCOUNTS}

    def answer(self, reg, data):
        """The answers (register, data) to a long write from the host."""
        if reg == REG_CNE:
            return self.cne(data)
        if reg == REG_SERVICE_CMD:
            return self.service_cmd(data)
        return []

    def cne(self, data):
        if len(data) < 2 or len(data) < 2 + data[1]:
            self.note("CnE request of %d bytes too short, ignored" % len(data))
            return []
        operation, path, rest = data[0], data[2:2 + data[1]].decode("latin-1"), data[2 + data[1]:]
        if operation == CNE_READ:
            self.note("CnE read %s" % path)
            self.requests.append("R " + path)
            return [(REG_CNE, self.entries.get(path, "").encode("latin-1"))]
        if operation == CNE_WRITE:
            self.entries[path] = rest.split(b"\0", 1)[0].decode("latin-1")
            self.note("CnE write %s (%d bytes)" % (path, len(self.entries[path])))
            self.requests.append("W %s=%s" % (path, self.entries[path]))
        elif operation == CNE_PERS_READ:
            self.requests.append("P " + path)
            return [(REG_CNE, self.pers_params.get(path, "").encode("latin-1"))]
        elif operation == CNE_PERS_WRITE:
            value = int.from_bytes(rest[:4].ljust(4, b"\0"), "little")
            self.pers_params[path] = pers_param_text(value)
            self.requests.append("U %s=%d" % (path, value))
        else:
            self.note("CnE operation 0x%02x unknown, ignored" % operation)
        return []

    def service_cmd(self, data):
        if len(data) < 3 or data[0] not in self.accounts:
            self.note("ServiceCmd for no known service, ignored")
            return []
        service, subcommand, text = data[0], data[1], data[3:3 + data[2]]
        account = self.accounts[service]
        if subcommand in (USERNAME, PASSWORD):
            field = "username" if subcommand == USERNAME else "password"
            if data[2] == 0:
                value = getattr(account, field)
                return [(REG_SERVICE_CMD, bytes([service, subcommand, len(value)]) + value)]
            setattr(account, field, bytes(text))
            account.changed = True
            return []
        if subcommand == LOGIN or (subcommand == STATUS and account.changed):
            account.changed = False
            known = tuple(value.encode("latin-1") for value in ACCOUNTS[service])
            account.status = SUCCESS if (account.username, account.password) == known else LOGIN_FAILED[service]
        elif subcommand == LOGOUT:
            if account.refuse_logout is not None:
                return [(REG_SERVICE_CMD, bytes([service, subcommand, 0, account.refuse_logout]))]
            account.status = SIGNED_OUT[service]
        elif subcommand != STATUS:
            self.note("ServiceCmd subcommand %d unknown, ignored" % subcommand)
            return []
        return [(REG_SERVICE_CMD, bytes([service, subcommand, 0, account.status]))]

    def control(self, words):
        """The control command "account": <service> shows the account (the
        password by its length); <service> credentials <user> <password>
        stores both; <service> refuse-logout <status>|off."""
        account = self.accounts[_service_number(words[0], self.accounts)]
        if len(words) == 1:
            return ["username %s" % account.username.decode("latin-1"),
                    "password of %d bytes" % len(account.password),
                    "status %d" % account.status]
        if words[1] == "credentials" and len(words) == 4:
            account.username, account.password = (word.encode("latin-1") for word in words[2:])
            return []
        if words[1] == "refuse-logout" and len(words) == 3:
            account.refuse_logout = None if words[2] == "off" else int(words[2]) & 0xFF
            return []
        raise ValueError("account <service> [credentials <user> <password> | refuse-logout <status>|off]")
