/*
 * Address-assignment telegram: six bytes bit-banged on the bus status line.
 *
 * This part holds the stepping of the telegram (states, bit and gap timing,
 * the next line level and the delay to the next step). It uses no kernel
 * header, so the module and the user-space tests compile the very same code.
 */
#ifndef ADDREL_TELEGRAM_H
#define ADDREL_TELEGRAM_H

#define QUIL_AA_COMMAND_BYTES 4
#define QUIL_AA_ANSWER_BYTES 2
#define QUIL_AA_TELEGRAM_BYTES 6

#define QUIL_AA_START_DELAY_NS 25000000UL /* from the write to the start bit */
#define QUIL_AA_BIT_NS 4000000UL          /* start bit, each data bit, end */
#define QUIL_AA_GAP_UNIT_NS 10000         /* gap byte unit: 10 microseconds */

/* Transfer states, as user space reads them back. */
enum QuilAaState {
	QUIL_AA_IDLE = 0,
	QUIL_AA_START = 1,
	QUIL_AA_DATA_BIT = 2,
	QUIL_AA_GAP = 3,
	QUIL_AA_END = 4,
	QUIL_AA_CLOSED = 5
};

/* What the timer has to do after one step. */
enum QuilAaStepResult {
	QUIL_AA_STEP_NEXT,     /* drive the line to level, next step delayNs later */
	QUIL_AA_STEP_FINISHED, /* drive the line to level (high); the telegram is over */
	QUIL_AA_STEP_NONE,     /* idle or closed: nothing to do */
	QUIL_AA_STEP_INVALID   /* corrupted state, now idle; the line is left alone */
};

struct QuilTelegram {
	int state;
	int telegram[QUIL_AA_TELEGRAM_BYTES]; /* shifted left as the bits go out */
	int byteIndex;                        /* byte being sent; 6 after the last */
	int bitIndex;                         /* bit of the current byte, 0..7 */
	int gapNs;                            /* inter-byte gap */
};

/*
 * Fills in the telegram for the 4-byte command {gpio, b1, b2, gap}:
 * A5 b1 A5 5A b2 5A, indices at the first bit. The state is left as it is:
 * the caller sets it to start once the timer runs. Returns the GPIO number.
 */
int quil_aa_telegram_load(struct QuilTelegram *tx,
			  const unsigned char command[QUIL_AA_COMMAND_BYTES]);

/* One timer step: see enum QuilAaStepResult for level and delayNs. */
enum QuilAaStepResult quil_aa_telegram_step(struct QuilTelegram *tx, int *level,
					    unsigned long *delayNs);

/* The 2-byte read answer: low bytes of state and byteIndex. */
void quil_aa_telegram_answer(const struct QuilTelegram *tx,
			     unsigned char answer[QUIL_AA_ANSWER_BYTES]);

#endif /* ADDREL_TELEGRAM_H */
