/*
 * User-space stand-in for the kernel calls of the addrel module; see
 * kernel_standin.h. Single-threaded: the "timer context" is simply the time
 * spent inside a timer callback run by standin_advance_ns.
 */
#include "kernel_api.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Keeps the whole simulated kernel in one static structure, s, which the module's calls change and
   the tests' standin_ calls set up and inspect. Nothing happens by itself: timers fire only inside
   standin_advance_ns, and queued work runs only through standin_run_work or flush_work. Misuse
   does not abort; it adds a line to the fault text, which a test has to read. standin_reset
   returns everything to the start, so it belongs between tests and after the last look at the
   results. */
struct class {
	const char *name;
};
struct device {
	dev_t devt;
};

/* The tables have fixed sizes. A call that finds its table full records a fault and its entry is
   dropped. */
#define MAX_TIMERS 16
#define MAX_WORK 16
#define MAX_ALLOCATIONS 64
#define MAX_GPIO_EVENTS 4096
#define GPIO_LINES 256
#define TEXT_SIZE 16384
#define STANDIN_MAJOR 250

/* A NULL ptr marks a free slot; size lets kfree look for timers and work items embedded in the
   block. */
struct Allocation {
	void *ptr;
	size_t size;
};

struct GpioLine {
	int claimed;
	/* Set by a test to play another owner: gpio_request then returns -EBUSY, and gpio_free does
	   not clear it. */
	int claimedElsewhere;
	int output;
	int failOutput;
	/* Survives gpio_free, so a test can still read the last level driven. */
	int level;
	char label[64];
};

static struct {
	long long nowNs;
	/* How long after its expiry a timer callback runs, on the virtual clock. */
	long long latencyNs;
	/* Set only while a callback runs; might_sleep and the GPIO event records read it. */
	int inTimer;
	struct hrtimer *timers[MAX_TIMERS];
	struct work_struct *work[MAX_WORK];
	struct Allocation allocations[MAX_ALLOCATIONS];
	int failAllocations;
	int failUserCopies;
	struct GpioLine gpio[GPIO_LINES];
	struct StandinGpioEvent events[MAX_GPIO_EVENTS];
	int eventCount;
	enum StandinLoadStep failStep;
	int failErr;
	struct StandinRegistrations reg;
	/* The numbers given to the region, device and character device are kept apart so that
	   standin_registrations can compare them. */
	dev_t regionDev;
	dev_t deviceDev;
	dev_t cdevDev;
	struct class theClass;
	struct device theDevice;
	char log[TEXT_SIZE];
	char faults[TEXT_SIZE];
} s;

/* Adds to the end of a TEXT_SIZE buffer. Text that does not fit is cut off and the buffer stays
   terminated. */
static void append(char *text, const char *fmt, va_list args)
{
	size_t used = strlen(text);

	if (used < TEXT_SIZE - 1)
		vsnprintf(text + used, TEXT_SIZE - used, fmt, args);
}

static void fault(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void fault(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	append(s.faults, fmt, args);
	va_end(args);
	/* strncat writes its terminator beyond the count it is given, hence the extra 1 taken off the
	   remaining space. */
	strncat(s.faults, "\n", TEXT_SIZE - 1 - strlen(s.faults));
}

/* Calls that may sleep must not be made from the timer's interrupt context. */
static void might_sleep(const char *call)
{
	if (s.inTimer)
		fault("%s called from timer context", call);
}

void standin_reset(void)
{
	int i;

	/* Has to come before the memset, which wipes the only record of these pointers. Blocks the
	   module leaked are freed here too, so leaks must be counted before the reset. */
	for (i = 0; i < MAX_ALLOCATIONS; ++i)
		free(s.allocations[i].ptr);
	memset(&s, 0, sizeof(s));
	/* Set by name, so the reset does not depend on the enumerator being zero. */
	s.failStep = STANDIN_LOAD_NO_FAILURE;
}

/* ---- printk ---- */

int printk(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	append(s.log, fmt, args);
	va_end(args);
	return 0;
}

/* Points into the live buffer: later calls extend the text and standin_reset empties it. */
const char *standin_log(void) { return s.log; }
const char *standin_faults(void) { return s.faults; }

/* ---- allocation and user copies ---- */

void *kzalloc(size_t size, gfp_t flags)
{
	int i;

	(void)flags;
	might_sleep("kzalloc(GFP_KERNEL)");
	/* A requested failure is no misuse, so no fault is recorded. */
	if (s.failAllocations)
		return NULL;
	for (i = 0; i < MAX_ALLOCATIONS; ++i) {
		if (!s.allocations[i].ptr) {
			/* If calloc itself fails, ptr stays NULL and the slot remains free. */
			s.allocations[i].ptr = calloc(1, size);
			s.allocations[i].size = size;
			return s.allocations[i].ptr;
		}
	}
	fault("kzalloc: more than %d live allocations", MAX_ALLOCATIONS);
	return NULL;
}

static int inside(const void *object, const struct Allocation *a)
{
	const char *p = (const char *)object;
	const char *base = (const char *)a->ptr;

	/* The end is exclusive: a block of 64 bytes at 1000 covers 1000 to 1063. */
	return p >= base && p < base + a->size;
}

/* Accepts NULL, as the kernel does, and otherwise needs the exact pointer kzalloc returned; an
   address inside a block does not match. */
void kfree(const void *ptr)
{
	int i;
	int j;

	if (!ptr)
		return;
	for (i = 0; i < MAX_ALLOCATIONS; ++i) {
		struct Allocation *a = &s.allocations[i];

		if (a->ptr != ptr)
			continue;
		/* Freeing the block while a timer or work item inside it is queued would leave a dangling
		   pointer in the tables, so the module has to cancel both first. */
		for (j = 0; j < MAX_TIMERS; ++j)
			if (s.timers[j] && inside(s.timers[j], a))
				fault("kfree of memory holding a queued timer");
		for (j = 0; j < MAX_WORK; ++j)
			if (s.work[j] && inside(s.work[j], a))
				fault("kfree of memory holding a pending work item");
		free(a->ptr);
		a->ptr = NULL;
		a->size = 0;
		return;
	}
	/* A second kfree of the same block also ends here, because the first one cleared its slot. */
	fault("kfree of a pointer kzalloc did not return");
}

int standin_live_allocations(void)
{
	int i;
	int live = 0;

	for (i = 0; i < MAX_ALLOCATIONS; ++i)
		live += s.allocations[i].ptr != NULL;
	return live;
}

void standin_fail_allocations(int fail) { s.failAllocations = fail; }
void standin_fail_user_copies(int fail) { s.failUserCopies = fail; }

unsigned long copy_from_user(void *to, const void *from, unsigned long n)
{
	might_sleep("copy_from_user");
	/* A failed copy moves nothing and reports all n bytes as left over. */
	if (s.failUserCopies || !from)
		return n;
	memcpy(to, from, n);
	return 0;
}

unsigned long copy_to_user(void *to, const void *from, unsigned long n)
{
	might_sleep("copy_to_user");
	if (s.failUserCopies || !to)
		return n;
	memcpy(to, from, n);
	return 0;
}

/* ---- device numbers, class, device, character device ---- */

void standin_fail_load_step(enum StandinLoadStep step, int err)
{
	s.failStep = step;
	s.failErr = err;
}

static int failing(enum StandinLoadStep step)
{
	return s.failStep == step;
}

struct StandinRegistrations standin_registrations(void)
{
	struct StandinRegistrations r = s.reg;

	/* Worked out on the returned copy: true only while exactly one region, device and character
	   device exist and all three carry the same number. */
	r.deviceMatchesRegion = s.reg.regions == 1 && s.reg.devices == 1 &&
				s.reg.cdevs == 1 && s.deviceDev == s.regionDev &&
				s.cdevDev == s.regionDev;
	return r;
}

int alloc_chrdev_region(dev_t *dev, unsigned baseminor, unsigned count,
			const char *name)
{
	might_sleep("alloc_chrdev_region");
	if (failing(STANDIN_LOAD_REGION))
		return s.failErr;
	/* Same layout as MKDEV, so a number the module builds with that macro compares equal. */
	s.regionDev = ((dev_t)STANDIN_MAJOR << 20) | baseminor;
	*dev = s.regionDev;
	s.reg.regions++;
	s.reg.minors = (int)count;
	s.reg.regionName = name;
	return 0;
}

void unregister_chrdev_region(dev_t from, unsigned count)
{
	might_sleep("unregister_chrdev_region");
	/* Number and count must both match the allocation, otherwise the region stays counted as
	   allocated. */
	if (s.reg.regions == 0 || from != s.regionDev || (int)count != s.reg.minors)
		fault("unregister_chrdev_region of a region not allocated");
	else
		s.reg.regions--;
}

struct class *standin_class_create(const char *name)
{
	might_sleep("class_create");
	/* The negative code goes into the pointer as ERR_PTR would put it, so the module must test
	   with IS_ERR and not for NULL. */
	if (failing(STANDIN_LOAD_CLASS))
		return (struct class *)(long)s.failErr;
	s.theClass.name = name;
	s.reg.classes++;
	s.reg.className = name;
	return &s.theClass;
}

void class_destroy(struct class *cls)
{
	might_sleep("class_destroy");
	if (cls != &s.theClass || s.reg.classes == 0)
		fault("class_destroy of a class not created");
	else
		s.reg.classes--;
}

struct device *device_create(struct class *cls, struct device *parent,
			     dev_t devt, void *drvdata, const char *fmt, ...)
{
	(void)parent;
	(void)drvdata;
	might_sleep("device_create");
	if (failing(STANDIN_LOAD_DEVICE))
		return (struct device *)(long)s.failErr;
	if (cls != &s.theClass || s.reg.classes == 0)
		fault("device_create in a class not created");
	s.theDevice.devt = devt;
	s.deviceDev = devt;
	s.reg.devices++;
	/* Keeps the format string itself; the arguments after it are not expanded. */
	s.reg.deviceName = fmt;
	return &s.theDevice;
}

void device_destroy(struct class *cls, dev_t devt)
{
	might_sleep("device_destroy");
	if (cls != &s.theClass || s.reg.devices == 0 || devt != s.deviceDev)
		fault("device_destroy of a device not created");
	else
		s.reg.devices--;
}

void cdev_init(struct cdev *cdev, const struct file_operations *fops)
{
	/* Clears the structure, so fields such as the owner must be set after cdev_init. */
	memset(cdev, 0, sizeof(*cdev));
	cdev->ops = fops;
}

int cdev_add(struct cdev *cdev, dev_t dev, unsigned count)
{
	might_sleep("cdev_add");
	if (failing(STANDIN_LOAD_CDEV))
		return s.failErr;
	if (count != 1)
		fault("cdev_add for %u minors", count);
	s.cdevDev = dev;
	s.reg.cdevs++;
	/* Through this pointer tests reach the module's file operations while the device is
	   registered; cdev_del takes it away again. */
	s.reg.fops = cdev->ops;
	return 0;
}

void cdev_del(struct cdev *cdev)
{
	(void)cdev;
	might_sleep("cdev_del");
	if (s.reg.cdevs == 0)
		fault("cdev_del of a character device not added");
	else
		s.reg.cdevs--;
	s.reg.fops = NULL;
}

/* ---- wait queues and poll ---- */

void init_waitqueue_head(wait_queue_head_t *queue)
{
	queue->initialised = 1;
	queue->wakeups = 0;
}

void wake_up_interruptible(wait_queue_head_t *queue)
{
	if (!queue->initialised)
		fault("wake_up on a wait queue not initialised");
	/* No thread ever sleeps here, so a wake-up is only counted. */
	queue->wakeups++;
}

void poll_wait(struct file *file, wait_queue_head_t *queue, poll_table *table)
{
	(void)file;
	if (!queue->initialised)
		fault("poll_wait on a wait queue not initialised");
	/* A NULL table means the caller wants the current mask without registering for a wake-up. */
	if (table) {
		table->queue = queue;
		table->registrations++;
	}
}

/* ---- high-resolution timers on the virtual clock ---- */

long long standin_now_ns(void) { return s.nowNs; }
void standin_set_timer_latency_ns(long long latency) { s.latencyNs = latency; }

/* Called with NULL it finds the first free slot, which enqueue relies on. */
static int timer_slot(const struct hrtimer *timer)
{
	int i;

	for (i = 0; i < MAX_TIMERS; ++i)
		if (s.timers[i] == timer)
			return i;
	return -1;
}

/* Also works on a timer that is not queued, so hrtimer_cancel can call it without checking. */
static void dequeue(struct hrtimer *timer)
{
	int slot = timer_slot(timer);

	if (slot >= 0)
		s.timers[slot] = NULL;
	timer->queued = 0;
}

static void enqueue(struct hrtimer *timer)
{
	/* A timer already queued keeps its slot, so starting it again moves its expiry rather than
	   queuing it twice. */
	int slot = timer_slot(timer);

	if (slot < 0)
		slot = timer_slot(NULL);
	if (slot < 0) {
		fault("more than %d queued timers", MAX_TIMERS);
		return;
	}
	s.timers[slot] = timer;
	timer->queued = 1;
}

int standin_queued_timers(void)
{
	int i;
	int queued = 0;

	for (i = 0; i < MAX_TIMERS; ++i)
		queued += s.timers[i] != NULL;
	return queued;
}

void standin_hrtimer_init(struct hrtimer *timer, clockid_t clock,
			  enum hrtimer_mode mode)
{
	(void)mode;
	if (clock != CLOCK_MONOTONIC)
		fault("hrtimer_init with clock %d", (int)clock);
	/* This also clears the callback, which has to be set afterwards. */
	memset(timer, 0, sizeof(*timer));
	timer->initialised = 1;
}

int standin_hrtimer_start_ns(struct hrtimer *timer, long long ns,
			     enum hrtimer_mode mode)
{
	/* Read before enqueue sets the flag, since the return value tells whether the timer was active
	   before this call. */
	int wasQueued = timer->queued;

	if (!timer->initialised || !timer->function) {
		fault("hrtimer_start of a timer without set-up or callback");
		return 0;
	}
	/* At time 1000000 a relative start of 4000000 expires at 5000000; an absolute start would
	   expire at 4000000. */
	timer->expiresNs = mode == HRTIMER_MODE_REL ? s.nowNs + ns : ns;
	enqueue(timer);
	return wasQueued;
}

/* The kernel's forward: whole intervals from the previous expiry until the
 * expiry lies after now; intervals below the resolution (1 ns) count as it. */
unsigned long long standin_hrtimer_forward_now_ns(struct hrtimer *timer,
						  long long interval)
{
	long long delta = s.nowNs - timer->expiresNs;
	unsigned long long overruns = 1;

	/* Only a timer off the queue may be moved. Inside its own callback that holds, because
	   run_timer dequeues it first. */
	if (timer->queued) {
		fault("hrtimer_forward of a queued timer");
		return 0;
	}
	/* The expiry still lies ahead, so nothing moves and no interval is counted. */
	if (delta < 0)
		return 0;
	if (interval < 1)
		interval = 1;
	/* With expiry 100, now 350 and interval 100, delta is 250: two whole intervals reach 300,
	   which is not past now, so the last step below makes it 400 and the result 3. With now 150
	   this block is skipped, the expiry becomes 200 and the result is 1. */
	if (delta >= interval) {
		overruns = (unsigned long long)(delta / interval);
		timer->expiresNs += (long long)overruns * interval;
		if (timer->expiresNs > s.nowNs)
			return overruns;
		overruns++;
	}
	timer->expiresNs += interval;
	return overruns;
}

int hrtimer_cancel(struct hrtimer *timer)
{
	int wasQueued = timer->queued;

	/* The real call waits for a running callback to end, which cannot happen from within that
	   callback. */
	if (timer->running)
		fault("hrtimer_cancel from its own callback would never return");
	dequeue(timer);
	return wasQueued;
}

static struct hrtimer *next_due(long long untilNs)
{
	struct hrtimer *next = NULL;
	int i;

	for (i = 0; i < MAX_TIMERS; ++i) {
		struct hrtimer *t = s.timers[i];

		/* A timer counts as due only once its latency has passed as well. Among due timers the
		   earliest expiry wins, and on a tie the lower slot. */
		if (t && t->expiresNs + s.latencyNs <= untilNs &&
		    (!next || t->expiresNs < next->expiresNs))
			next = t;
	}
	return next;
}

static void run_timer(struct hrtimer *timer)
{
	long long expiry = timer->expiresNs;
	enum hrtimer_restart restart;

	/* Moves the clock to the moment the callback runs: expiry 4000000 with latency 50000 gives
	   4050000. If an earlier callback already took the clock further, it stays there, so time
	   never runs backwards. */
	if (expiry + s.latencyNs > s.nowNs)
		s.nowNs = expiry + s.latencyNs;
	/* Off the queue before the callback runs, so that the callback may forward the timer or start
	   it again. */
	dequeue(timer);
	timer->running = 1;
	s.inTimer = 1;
	restart = timer->function(timer);
	s.inTimer = 0;
	timer->running = 0;
	/* A callback that called hrtimer_start itself has already queued the timer with its new
	   expiry. */
	if (restart != HRTIMER_RESTART || timer->queued)
		return;
	/* Queuing it again with the same expiry would make standin_advance_ns fire it forever. */
	if (timer->expiresNs <= expiry) {
		fault("timer restarted without moving its expiry forward");
		return;
	}
	enqueue(timer);
}

void standin_advance_ns(long long ns)
{
	long long until = s.nowNs + ns;
	struct hrtimer *timer;

	/* Looked up afresh after each callback, so a timer that re-arms itself fires again within the
	   same call. Advancing 12 ms over a 4 ms timer without latency runs it three times. */
	while ((timer = next_due(until)) != NULL)
		run_timer(timer);
	/* Covers the rest of the span after the last callback, or all of it when nothing was due. */
	s.nowNs = until;
}

/* ---- legacy GPIO calls ---- */

static struct GpioLine *line(unsigned gpio, const char *call)
{
	/* A negative number passed by the module arrives as a huge unsigned value and is caught here
	   too. */
	if (gpio >= GPIO_LINES) {
		fault("%s(%u): no such GPIO", call, gpio);
		return NULL;
	}
	return &s.gpio[gpio];
}

static void record(enum StandinGpioCall call, unsigned gpio, int level)
{
	struct StandinGpioEvent *e;

	if (s.eventCount == MAX_GPIO_EVENTS) {
		fault("more than %d GPIO calls", MAX_GPIO_EVENTS);
		return;
	}
	e = &s.events[s.eventCount++];
	e->timeNs = s.nowNs;
	e->call = call;
	e->gpio = (int)gpio;
	e->level = level;
	e->inTimer = s.inTimer;
}

/* The tests' accessors index the tables directly: gpio must lie in 0 to 255 and an event index
   below standin_gpio_event_count. */
void standin_gpio_claim_elsewhere(int gpio) { s.gpio[gpio].claimedElsewhere = 1; }
void standin_gpio_fail_output(int gpio) { s.gpio[gpio].failOutput = 1; }
int standin_gpio_claimed(int gpio) { return s.gpio[gpio].claimed; }
const char *standin_gpio_label(int gpio) { return s.gpio[gpio].label; }
int standin_gpio_level(int gpio) { return s.gpio[gpio].level; }
int standin_gpio_event_count(void) { return s.eventCount; }
struct StandinGpioEvent standin_gpio_event(int index) { return s.events[index]; }

int gpio_request(unsigned gpio, const char *label)
{
	struct GpioLine *l = line(gpio, "gpio_request");

	might_sleep("gpio_request");
	if (!l)
		return -EINVAL;
	if (l->claimed || l->claimedElsewhere)
		return -EBUSY;
	/* Recorded only once the claim succeeds, so refused requests leave no event. */
	record(STANDIN_GPIO_REQUEST, gpio, 0);
	l->claimed = 1;
	snprintf(l->label, sizeof(l->label), "%s", label ? label : "");
	return 0;
}

void gpio_free(unsigned gpio)
{
	struct GpioLine *l = line(gpio, "gpio_free");

	might_sleep("gpio_free");
	if (!l)
		return;
	/* The fault does not stop the call: the event is still recorded and the line reset. */
	if (!l->claimed)
		fault("gpio_free(%u) of a line not claimed", gpio);
	record(STANDIN_GPIO_FREE, gpio, l->level);
	l->claimed = 0;
	l->output = 0;
	l->label[0] = '\0';
}

int gpio_direction_output(unsigned gpio, int value)
{
	struct GpioLine *l = line(gpio, "gpio_direction_output");

	might_sleep("gpio_direction_output");
	if (!l)
		return -EINVAL;
	if (!l->claimed)
		fault("gpio_direction_output(%u) of a line not claimed", gpio);
	/* A forced failure leaves no event and changes neither direction nor level, but the claim
	   remains, so the caller still has to free the line. */
	if (l->failOutput)
		return -EIO;
	record(STANDIN_GPIO_OUTPUT, gpio, value != 0);
	l->output = 1;
	l->level = value != 0;
	return 0;
}

/* Has no might_sleep check, because the module may drive the line from its timer callback. */
void gpio_set_value(unsigned gpio, int value)
{
	struct GpioLine *l = line(gpio, "gpio_set_value");

	if (!l)
		return;
	if (!l->claimed || !l->output)
		fault("gpio_set_value(%u) of a line not claimed as output", gpio);
	/* Any nonzero value counts as high, so a masked bit such as 0x80 is stored as 1. */
	record(STANDIN_GPIO_SET, gpio, value != 0);
	l->level = value != 0;
}

/* ---- work items ---- */

void standin_init_work(struct work_struct *work, void (*func)(struct work_struct *))
{
	work->func = func;
	work->pending = 0;
}

static int work_slot(const struct work_struct *work)
{
	int i;

	for (i = 0; i < MAX_WORK; ++i)
		if (s.work[i] == work)
			return i;
	return -1;
}

int schedule_work(struct work_struct *work)
{
	int slot;

	/* Scheduling an item twice before it runs gives one run, not two. */
	if (work->pending)
		return 0;
	slot = work_slot(NULL);
	if (slot < 0) {
		fault("more than %d pending work items", MAX_WORK);
		return 0;
	}
	s.work[slot] = work;
	work->pending = 1;
	return 1;
}

static void run_one(int slot)
{
	struct work_struct *work = s.work[slot];

	/* Slot and flag are cleared before the call, so the function may schedule its own item again
	   or free the memory holding it. For the same reason work is not touched afterwards. */
	s.work[slot] = NULL;
	work->pending = 0;
	work->func(work);
}

int standin_run_work(void)
{
	int ran = 0;
	int i;

	/* An item scheduled by a running function takes the lowest free slot. At or before i it waits
	   for the next call; after i it still runs in this pass. */
	for (i = 0; i < MAX_WORK; ++i) {
		if (s.work[i]) {
			run_one(i);
			ran++;
		}
	}
	return ran;
}

int standin_pending_work(void)
{
	int i;
	int pending = 0;

	for (i = 0; i < MAX_WORK; ++i)
		pending += s.work[i] != NULL;
	return pending;
}

int flush_work(struct work_struct *work)
{
	int slot = work_slot(work);

	might_sleep("flush_work");
	if (slot < 0)
		return 0;
	/* With no worker thread to wait for, flushing runs the pending item right here. */
	run_one(slot);
	return 1;
}

int cancel_work_sync(struct work_struct *work)
{
	int slot = work_slot(work);

	might_sleep("cancel_work_sync");
	if (slot < 0)
		return 0;
	/* Unlike flush_work, this drops the pending item without running it. */
	s.work[slot] = NULL;
	work->pending = 0;
	return 1;
}

/* ---- mutexes ---- */

void standin_mutex_init(struct mutex *lock)
{
	lock->initialised = 1;
	lock->locked = 0;
}

int mutex_lock_interruptible(struct mutex *lock)
{
	might_sleep("mutex_lock_interruptible");
	if (!lock->initialised)
		fault("mutex_lock of a mutex not initialised");
	/* A real second lock would hang the test, so the fault text reports it and the call carries on
	   as if it had the lock. */
	if (lock->locked)
		fault("mutex_lock of a mutex already held: would deadlock");
	lock->locked = 1;
	return 0;
}

void mutex_unlock(struct mutex *lock)
{
	if (!lock->locked)
		fault("mutex_unlock of a mutex not held");
	lock->locked = 0;
}
